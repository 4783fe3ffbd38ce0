#!/usr/bin/python3
"""Draw the messenger's avatars, its toolbar glyphs and its emoji.

    /usr/bin/python3 tools/pictures/messenger_art.py [output-folder]

Writes into src/messenger/pictures/ (sizes in pixels):
    avatar-david.png     64 x 64, a white die seen a little from above and the
                         right, six pips on its front, on a dark blue cloth.
    avatar-dump.png      64 x 64, a plump bird with a bald eagle's head: white
                         head, hooked yellow beak, a fierce brow, sitting on an
                         egg-shaped body, brown on the back and white on the belly.
    avatar-ricky.png     64 x 64, a white pixel robot on black.
    avatar-pamel.png     64 x 64, the logo of the card game LEVELS in orange
                         lettering on black, under a fan of three cards.
    avatar-player.png    64 x 64, a hard black-and-white print of the greyhound's
                         head and neck from the dog encyclopedia's photograph.
    avatar-default.png   64 x 64, a grey featureless figure, head and shoulders,
                         holding a rainbow hexagon, on black.
    send-text.png        16 x 16, a letter A over a line.
    send-smile.png       16 x 16, a smiling face.
    send-scissors.png    16 x 16, open scissors.
    send-device.png      16 x 16, a modem box with its lights.
    send-phone.png       16 x 16, a desk telephone with its handset on the cradle.
    emoji-crying.png     16 x 16, a sad face, a big tear under each eye.
    emoji-annoyed.png    16 x 16, a face with angry brows, a flat mouth and a
                         throbbing vein.
    emoji-dejected.png   16 x 16, a little figure down on hands and knees, head
                         hanging.

The avatars are opaque colour pixel art, drawn pixel by pixel from text grids
or filled from shapes at pixel centres, so every edge stays hard. The player's
avatar is printed from the same painting as the dog encyclopedia's greyhound
(dog_photos.greyhound), caught before it is shrunk and toned, so the two are
one dog. The sixteen-pixel pictures are masks: opaque black where drawn, fully
transparent elsewhere.

Output is deterministic: same code, same bytes.
"""

import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dog_photos  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "messenger", "pictures")
SIZE = 64

# Pixel-centre coordinates of an avatar, for shapes filled by formula.
YS, XS = np.mgrid[0:SIZE, 0:SIZE] + 0.5


# ------------------------------------------------------------ helpers ---


def rgb(hexcode):
    return tuple(int(hexcode[i : i + 2], 16) for i in (1, 3, 5))


class Art:
    """A 64 x 64 colour picture, painted shape by shape."""

    def __init__(self, background):
        self.px = np.zeros((SIZE, SIZE, 3), np.uint8)
        self.px[:] = rgb(background) if isinstance(background, str) else background

    def fill(self, mask, colour):
        self.px[mask] = rgb(colour)

    def outlined(self, mask, colour, line="#000000"):
        """Fill a shape and ring it with a one-pixel line, the way sprites were drawn."""
        ring = ndimage.binary_dilation(mask, np.ones((3, 3), bool)) & ~mask
        self.fill(ring, line)
        self.fill(mask, colour)

    def grid(self, rows, colours, left=0, top=0, scale=1):
        """Paint a text grid: each character names a colour, '.' leaves the pixel."""
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                if ch in colours:
                    y0, x0 = top + y * scale, left + x * scale
                    self.px[y0 : y0 + scale, x0 : x0 + scale] = rgb(colours[ch])

    def image(self):
        """The picture on a palette of exactly the colours used."""
        flat = self.px.reshape(-1, 3)
        colours, index = np.unique(flat, axis=0, return_inverse=True)
        pic = Image.fromarray(index.reshape(SIZE, SIZE).astype(np.uint8), mode="P")
        pic.putpalette(colours.astype(np.uint8).reshape(-1).tolist())
        return pic


def ellipse(cx, cy, rx, ry):
    return ((XS - cx) / rx) ** 2 + ((YS - cy) / ry) ** 2 <= 1.0


def polygon(points):
    """A polygon filled without smoothing, given in pixel-edge coordinates."""
    img = Image.new("L", (SIZE, SIZE), 0)
    ImageDraw.Draw(img).polygon(points, fill=255)
    return np.asarray(img) > 127


def rounded_rect(x0, y0, x1, y1, r):
    """Pixels whose centres fall inside a rectangle with corners rounded by r."""
    cx = np.clip(XS, x0 + r, x1 - r)
    cy = np.clip(YS, y0 + r, y1 - r)
    inside = (XS >= x0) & (XS <= x1) & (YS >= y0) & (YS <= y1)
    return inside & ((XS - cx) ** 2 + (YS - cy) ** 2 <= r * r)


def mask_image(rows):
    """A sixteen-pixel mask from a text grid: '#' is ink, anything else is clear."""
    assert len(rows) == 16 and all(len(r) == 16 for r in rows), rows
    a = np.array([[255 if ch == "#" else 0 for ch in row] for row in rows], np.uint8)
    img = np.zeros((16, 16, 4), np.uint8)
    img[..., 3] = a
    return Image.fromarray(img, mode="RGBA")


# ------------------------------------------------------------- avatars ---


def avatar_david():
    """A white die seen a little from above and the right, showing six."""
    art = Art("#1a2848")
    # The cloth darkens towards the corners; the die casts a soft shadow to the right.
    far = ((XS - 32) ** 2 + (YS - 32) ** 2) > 34**2
    art.fill(far, "#121c34")
    art.fill(polygon([(44, 54), (54, 44), (60, 50), (58, 58), (46, 58)]), "#0e1628")
    front = rounded_rect(9, 20, 44, 55, 3)
    top = polygon([(10, 21), (19, 11), (53, 11), (44, 21)]) | rounded_rect(19, 10, 53, 13, 1)
    side = polygon([(43, 21), (53, 11), (53, 45), (43, 55)])
    body = front | top | side
    ring = ndimage.binary_dilation(body, np.ones((3, 3), bool)) & ~body
    art.fill(ring, "#05070c")
    art.fill(top, "#ffffff")
    art.fill(side, "#aeb4c0")
    art.fill(front, "#e6e8ee")
    # Soft edges where the faces meet, as on a worn die.
    art.fill(polygon([(10, 20), (44, 20), (44, 21), (10, 21)]), "#f6f6f8")
    art.fill(polygon([(43, 21), (45, 21), (45, 55), (43, 55)]) & front, "#c8ccd6")
    # Six on the front, two on the top, three on the side (opposite faces add to seven).
    for cx in (18.5, 35):
        for cy in (28, 37.5, 47):
            art.fill(ellipse(cx, cy, 3.3, 3.3), "#20222a")
            art.fill(ellipse(cx - 0.8, cy - 0.8, 1.2, 1.2) & ellipse(cx, cy, 3.3, 3.3), "#4a4e5c")
    for u, v in ((0.3, 0.3), (0.72, 0.72)):
        art.fill(ellipse(19 + 34 * u - 9 * v + 0 * u, 21 - 10 * v + 0.5, 3.0, 1.4), "#30323a")
    for v, w in ((0.25, 0.25), (0.5, 0.5), (0.75, 0.75)):
        art.fill(ellipse(44 + 9 * v, 21 - 10 * v + 34 * w, 1.4, 2.8), "#2a2c34")
    return art.image()


def avatar_dump():
    """A plump egg of a bird wearing a bald eagle's head."""
    art = Art("#8ec8ee")
    art.fill(YS > 56, "#6aa8d8")
    tail = polygon([(14, 44), (4, 52), (6, 56), (16, 54)])
    art.outlined(tail, "#6a3a18")
    feet = ellipse(25, 60, 4, 2.2) | ellipse(39, 60, 4, 2.2)
    art.outlined(feet, "#f0b020", "#5a3000")
    # The egg: broad at the bottom, narrower at the top.
    squeeze = 1 - 0.13 * np.clip((44 - YS) / 20, -1, 1)
    body = (((XS - 32) / (19 * squeeze)) ** 2 + ((YS - 40) / 19.5) ** 2) <= 1
    art.outlined(body, "#7a4620", "#2a1408")
    art.fill(body & ellipse(36, 47, 13, 12.5), "#f6f2e8")
    art.fill(body & ellipse(36, 47, 13, 12.5) & (XS > 44), "#d8d2c4")
    art.fill(body & ellipse(20, 34, 6, 8) & ~ellipse(36, 47, 14, 13.5), "#98602e")
    wing = ellipse(25, 43, 9, 12) & body
    wing_ring = ndimage.binary_dilation(wing) & ~wing & body
    art.fill(wing_ring, "#3c200c")
    art.fill(wing, "#5e3416")
    for y in (44, 48, 52):
        art.fill(wing & (np.abs(YS - (y + 0.5 - (XS - 25) * 0.3)) < 0.6) & (XS > 18) & (XS < 31), "#3c200c")
    # The white head of an eagle, a fierce brow over the eye, the hooked yellow beak.
    head = ellipse(34, 19, 12.5, 11.5)
    art.outlined(head, "#ffffff", "#404048")
    art.fill(head & ellipse(38, 25, 9, 5) & (YS > 26), "#d8d8e0")
    beak = polygon([(43, 14), (50, 13), (55, 16), (57, 21), (56, 27), (53, 24), (44, 24)])
    art.outlined(beak, "#f4c020", "#5a3000")
    art.fill(polygon([(50, 14), (55, 16), (57, 21), (56, 27), (54, 23)]) & beak, "#d89810")
    art.fill(polygon([(44, 21), (53, 22), (53, 23), (44, 23)]), "#5a3000")
    art.fill(ellipse(47.5, 17.5, 1.2, 1.0), "#5a3000")
    art.fill(ellipse(39, 17.5, 2.2, 2.0), "#f0c020")
    art.fill(ellipse(39.5, 17.5, 1.2, 1.3), "#101010")
    art.fill(polygon([(33, 12), (43, 14), (43, 16), (34, 14.5)]), "#606068")
    return art.image()


def avatar_ricky():
    """A white pixel robot on black, drawn on a half-size grid."""
    g = np.zeros((32, 32), "<U1")
    g[:] = "."

    def box(x0, y0, x1, y1, ch="W"):
        g[y0 : y1 + 1, x0 : x1 + 1] = ch

    box(15, 1, 16, 4)  # antenna
    box(14, 0, 17, 1)
    box(8, 5, 23, 14)  # head
    box(6, 8, 7, 11)  # ears
    box(24, 8, 25, 11)
    box(11, 8, 13, 10, ".")  # eyes
    box(18, 8, 20, 10, ".")
    box(12, 8, 12, 8, "g")
    box(19, 8, 19, 8, "g")
    box(11, 12, 20, 13, ".")  # mouth grille
    for x in (12, 14, 16, 18):
        box(x, 12, x, 13, "W")
    box(14, 15, 17, 15)  # neck
    box(7, 16, 24, 27)  # body
    box(10, 18, 21, 24, ".")  # chest panel
    box(11, 19, 13, 20, "g")
    box(15, 19, 16, 20, "g")
    box(18, 19, 20, 20, "g")
    box(11, 22, 20, 23, "g")
    for x in (12, 14, 16, 18, 20):
        box(x, 22, x, 23, ".")
    box(3, 16, 5, 25)  # arms
    box(26, 16, 28, 25)
    box(2, 26, 3, 27)  # claws
    box(5, 26, 6, 27)
    box(25, 26, 26, 27)
    box(28, 26, 29, 27)
    box(10, 28, 13, 29)  # legs
    box(18, 28, 21, 29)
    box(8, 30, 14, 31)  # feet
    box(17, 30, 23, 31)
    # Shade the right-hand edge of every white block.
    white = g == "W"
    edge = white & ~np.roll(white, -1, axis=1)
    g[edge] = "g"
    art = Art("#000000")
    art.grid(["".join(r) for r in g], {"W": "#ffffff", "g": "#a8a8a8"}, scale=2)
    return art.image()


# Block letters of the card game's name, six rows high on a two-pixel grid.
LETTERS = {
    "L": ["#...", "#...", "#...", "#...", "#...", "####"],
    "E": ["####", "#...", "###.", "#...", "#...", "####"],
    "V": ["#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."],
    "S": [".###", "#...", ".##.", "...#", "...#", "###."],
}

# A three by five alphabet for the small line under the name.
SMALL = {
    "C": ["###", "#..", "#..", "#..", "###"],
    "A": ["###", "#.#", "###", "#.#", "#.#"],
    "R": ["##.", "#.#", "##.", "#.#", "#.#"],
    "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "G": ["###", "#..", "#.#", "#.#", "###"],
    "M": ["#.#", "###", "###", "#.#", "#.#"],
    "E": ["###", "#..", "##.", "#..", "###"],
    " ": ["...", "...", "...", "...", "..."],
}


def avatar_pamel():
    """The logo of LEVELS, a card game of the levels: orange on black."""
    art = Art("#000000")
    # A fan of three cards, the middle one showing a door into the next level.
    def card(cx, cy, w, h, degrees):
        a = np.radians(degrees)
        ca, sa = np.cos(a), np.sin(a)
        return polygon([(cx + x * ca - y * sa, cy + x * sa + y * ca) for x, y in
                        ((-w / 2, -h / 2), (w / 2, -h / 2), (w / 2, h / 2), (-w / 2, h / 2))])

    for cx, degrees in ((23, -24), (41, 24)):
        outer = card(cx, 13.5, 14, 19, degrees)
        art.fill(outer, "#b84800")
        art.fill(card(cx, 13.5, 9.5, 14.5, degrees), "#000000")
    middle = rounded_rect(25, 2, 39, 22, 1)
    art.fill(ndimage.binary_dilation(middle, np.ones((3, 3), bool)) & ~middle, "#000000")
    art.fill(middle, "#ff8c10")
    art.fill(rounded_rect(27, 4, 37, 20, 0), "#000000")
    art.fill(rounded_rect(29, 7, 35, 18, 0), "#ff8c10")
    art.fill(rounded_rect(32.2, 12.2, 33.2, 13.2, 0), "#000000")
    # The name in block letters, yellow at the top fading to deep orange, with a
    # dark red shadow to lift it off the black.
    word, top, left = "LEVELS", 27, 2
    ramp = ["#ffd040", "#ffb020", "#ff9010", "#ff7008", "#e85000", "#c83c00"]
    x0 = left
    for ch in word:
        for y, row in enumerate(LETTERS[ch]):
            for x, bit in enumerate(row):
                if bit == "#":
                    art.px[top + y * 2 + 1 : top + y * 2 + 3, x0 + x * 2 + 1 : x0 + x * 2 + 3] = rgb("#6a1800")
        for y, row in enumerate(LETTERS[ch]):
            for x, bit in enumerate(row):
                if bit == "#":
                    art.px[top + y * 2 : top + y * 2 + 2, x0 + x * 2 : x0 + x * 2 + 2] = rgb(ramp[y])
        x0 += len(LETTERS[ch][0]) * 2 + 2
    art.fill((YS > 41) & (YS < 42) & (XS > 3) & (XS < 61), "#ff8c10")
    text, top = "CARD GAME", 45
    left = (SIZE - (len(text) * 4 - 1)) // 2
    for i, ch in enumerate(text):
        art.grid(SMALL[ch], {"#": "#ff9a20"}, left=left + i * 4, top=top)
    art.fill((YS > 52) & (YS < 53) & (XS > 3) & (XS < 61), "#ff8c10")
    # Drawn from the top; lower it so the logo sits in the middle.
    art.px = np.roll(art.px, 5, axis=0)
    return art.image()


def avatar_default():
    """Nobody in particular: a grey figure holding a rainbow hexagon."""
    art = Art("#000000")
    body = ellipse(32, 66, 27, 24) | ellipse(32, 19, 10.5, 11)
    art.fill(body, "#8c8c8c")
    art.fill(ellipse(32, 66, 27, 24) & ~ellipse(29, 64, 26, 23), "#6a6a6a")
    art.fill(ellipse(32, 19, 10.5, 11) & ~ellipse(30.5, 17.5, 10, 10.5), "#6a6a6a")
    art.fill(ellipse(32, 66, 27, 24) & (YS < 43.5) & (YS > 41.5) & ~ellipse(32, 19, 13, 13), "#a4a4a4")
    # The hexagon, pointed at top and bottom, striped in the six colours.
    cx, cy, r = 32, 46, 12.5
    hexagon = polygon([(cx + r * np.sin(k * np.pi / 3), cy - r * np.cos(k * np.pi / 3)) for k in range(6)])
    ring = ndimage.binary_dilation(hexagon, np.ones((3, 3), bool)) & ~hexagon
    art.fill(ring, "#000000")
    stripes = ["#e82020", "#ff8c10", "#ffe020", "#30c040", "#2870f0", "#9030d0"]
    band = np.clip(((YS - (cy - r)) / (2 * r) * 6).astype(int), 0, 5)
    for k, colour in enumerate(stripes):
        art.fill(hexagon & (band == k), colour)
    # Two grey hands holding it by the sides.
    for hx in (cx - 12.5, cx + 12.5):
        hand = ellipse(hx, cy + 2, 2.6, 3.6)
        art.fill(ndimage.binary_dilation(hand) & ~hand, "#000000")
        art.fill(hand, "#9c9c9c")
    return art.image()


def avatar_player():
    """The greyhound's head, printed hard in black and white."""
    # Catch the painting before it is shrunk and toned to brown, and note every part
    # painted, so the dog can be told from the backdrop.
    develop, paint = dog_photos.Canvas.develop, dog_photos.Canvas.paint
    parts = []

    def noting_paint(self, mask, *args, **kwargs):
        parts.append(mask)
        return paint(self, mask, *args, **kwargs)

    dog_photos.Canvas.develop = lambda self, **kwargs: self
    dog_photos.Canvas.paint = noting_paint
    try:
        canvas = dog_photos.greyhound()
    finally:
        dog_photos.Canvas.develop, dog_photos.Canvas.paint = develop, paint
    body = np.any(parts, axis=0).astype(np.float32)

    # A square round the head and the top of the neck, in the photograph's pixels.
    left, top, side = 4, 6, 60
    ss = dog_photos.SS

    def square(layer):
        crop = layer[top * ss : (top + side) * ss, left * ss : (left + side) * ss]
        crop = Image.fromarray(crop.astype(np.float32), mode="F")
        return np.asarray(crop.resize((SIZE, SIZE), Image.BOX))

    grey, dog = square(canvas.img), square(body)
    # Sharpen, push the tones apart like a print on hard paper and let the backdrop
    # fall to black; a backlight catches the dog's outline, nose and ear included.
    grey = grey + 0.8 * (grey - ndimage.gaussian_filter(grey, 1.2))
    grey = np.clip((grey - 0.1) / 0.45, 0, 1) * np.clip((dog - 0.3) / 0.4, 0, 1)
    inside = dog > 0.5
    grey[inside & ~ndimage.binary_erosion(inside)] = 1.0
    return dither2(grey)


def dither2(grey):
    """Floyd-Steinberg error diffusion to black and white."""
    work = grey.astype(float).copy()
    h, w = work.shape
    out = np.zeros((h, w), np.uint8)
    for y in range(h):
        for x in range(w):
            old = work[y, x]
            new = 1.0 if old >= 0.5 else 0.0
            out[y, x] = int(new)
            err = old - new
            if x + 1 < w:
                work[y, x + 1] += err * 7 / 16
            if y + 1 < h:
                if x > 0:
                    work[y + 1, x - 1] += err * 3 / 16
                work[y + 1, x] += err * 5 / 16
                if x + 1 < w:
                    work[y + 1, x + 1] += err * 1 / 16
    pic = Image.fromarray(out, mode="P")
    pic.putpalette([0, 0, 0, 255, 255, 255])
    return pic


# ------------------------------------------------------ glyphs and emoji ---

MASKS = {
    "send-text.png": [
        "................",
        ".......##.......",
        "......####......",
        "......####......",
        ".....##..##.....",
        ".....##..##.....",
        "....##....##....",
        "....########....",
        "...##########...",
        "...##......##...",
        "..##........##..",
        "..##........##..",
        "................",
        "................",
        "################",
        "................",
    ],
    "send-smile.png": [
        ".....######.....",
        "...##......##...",
        "..#..........#..",
        ".#............#.",
        ".#...##..##...#.",
        "#....##..##....#",
        "#....##..##....#",
        "#..............#",
        "#..............#",
        "#..#........#..#",
        "#...#......#...#",
        ".#...######...#.",
        ".#............#.",
        "..#..........#..",
        "...##......##...",
        ".....######.....",
    ],
    "send-scissors.png": [
        ".##..........##.",
        ".##..........##.",
        "..##........##..",
        "..##........##..",
        "...##......##...",
        "...##......##...",
        "....##....##....",
        ".....##..##.....",
        "......####......",
        "......#..#......",
        "...####..####...",
        "..#...#..#...#..",
        ".#....#..#....#.",
        ".#....#..#....#.",
        "..#..#....#..#..",
        "...##......##...",
    ],
    "send-device.png": [
        "................",
        "................",
        "................",
        "....############",
        "...#..........##",
        "..#..........#.#",
        ".#..........#..#",
        "#############..#",
        "#...........#..#",
        "#.##.##.##..#..#",
        "#.##.##.##..#.#.",
        "#...........#.#.",
        "#.......###.##..",
        "#...........##..",
        "#############...",
        ".#.........#....",
    ],
    "send-phone.png": [
        "................",
        "..############..",
        ".##############.",
        "####........####",
        "####........####",
        "..##........##..",
        ".....######.....",
        "....#......#....",
        "...#..####..#...",
        "...#.#....#.#...",
        "..#..#....#..#..",
        "..#..#....#..#..",
        ".#....####....#.",
        ".#............#.",
        "################",
        "................",
    ],
    "emoji-crying.png": [
        ".....######.....",
        "...##......##...",
        "..#..........#..",
        ".#..##....##..#.",
        ".#.#........#.#.",
        "#...##....##...#",
        "#...##....##...#",
        "#..............#",
        "#...#......#...#",
        "#..###....###..#",
        "#..###....###..#",
        ".#.###.##.###.#.",
        ".#....#..#....#.",
        "..#..........#..",
        "...##......##...",
        ".....######.....",
    ],
    "emoji-annoyed.png": [
        "............#.#.",
        "...........##.##",
        "................",
        "....#####..##.##",
        "..##.....##.#.#.",
        ".#.........#....",
        ".#.##...##.#....",
        "#....#.#....#...",
        "#..##...##..#...",
        "#..##...##..#...",
        "#...........#...",
        "#...........#...",
        ".#..#####..#....",
        ".#.........#....",
        "..##.....##.....",
        "....#####.......",
    ],
    "emoji-dejected.png": [
        "................",
        "................",
        "................",
        "................",
        "................",
        ".........###....",
        "....#########...",
        "..############..",
        ".###.##...####..",
        "####.##....###..",
        "####..#....##...",
        ".##...#....##...",
        "......#....##...",
        ".....##....#####",
        ".....##....#####",
        "################",
    ],
}


PICTURES = {
    "avatar-david.png": avatar_david,
    "avatar-dump.png": avatar_dump,
    "avatar-ricky.png": avatar_ricky,
    "avatar-pamel.png": avatar_pamel,
    "avatar-player.png": avatar_player,
    "avatar-default.png": avatar_default,
}


PICTURES.update({name: (lambda rows=rows: mask_image(rows)) for name, rows in MASKS.items()})


def main(argv):
    out = argv[1] if len(argv) > 1 else OUT
    only = argv[2:]
    os.makedirs(out, exist_ok=True)
    for name, draw in PICTURES.items():
        if only and name not in only:
            continue
        path = os.path.join(out, name)
        draw().save(path, optimize=True)
        print(os.path.normpath(path))


if __name__ == "__main__":
    main(sys.argv)
