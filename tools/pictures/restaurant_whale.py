#!/usr/bin/python3
"""Draw the pictures of the restaurant site and the whale page.

    /usr/bin/python3 tools/pictures/restaurant_whale.py

Writes into src/browser/pictures/:
    restaurant-sign.png   256 x 128, a brown wooden signboard hanging from two ropes. The
                          name 杏运者餐厅 is brushed on in cream paint (the pixel glyphs of
                          Unifont re-painted with a round brush, wobbled and dry-brushed),
                          and under it "Luckymond Restaurant" in chalk (DejaVu Serif
                          Italic, broken up by chalk grain and dust).
    zh-Hant/restaurant-sign.png
                          the same board with the name as 杏運者餐廳.
    en/restaurant-sign.png
                          the same board with "Luckymond" brushed on where the name stands,
                          in Unifont's half-width glyphs at a larger brush, and
                          "Restaurant" in chalk under it.
    whale.png             140 x 98, a smiling cartoon whale on transparent: a cyan body
                          shaded by ordered dithering, a pale grooved belly, a blue fin and
                          a little spout of water over its head.
    star-outline.png      16 x 16 mask, the outline of a five-pointed star, black on
                          transparent; the review rows repeat it once per star.

Output is deterministic: same code, same bytes.
"""

import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "browser", "pictures")
UNIFONT = "/usr/share/fonts/opentype/unifont/unifont.otf"
SCRIPT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf"
SEED = 1985

# ------------------------------------------------------------------ sign ---

SIGN_W, SIGN_H = 256, 128
SS = 4  # the sign is painted at four times its size and boxed down
W, H = SIGN_W * SS, SIGN_H * SS

BOARD = (6, 14, 250, 124)  # left, top, right, bottom in final pixels
FRAME = 6  # width of the darker frame round the planks
PLANKS = 3

WOOD = np.array((126, 76, 40), float)
WOOD_DARK = np.array((84, 48, 24), float)
FRAME_WOOD = np.array((92, 54, 28), float)
PAINT = np.array((242, 228, 188), float)
PAINT_SHADOW = np.array((52, 28, 14), float)
CHALK = np.array((236, 236, 226), float)
ROPE = np.array((176, 150, 104), float)
ROPE_DARK = np.array((110, 88, 56), float)
NAIL = np.array((150, 150, 140), float)

# Each edition's board, by the pictures/ folder it goes to ("" for the default one): the
# painted name and the chalked line under it, the size of one glyph pixel of the name (in
# final pixels), the gap between glyphs, the name's top and the chalk's type size.
# Half-width Latin glyphs carry their own side bearings, so they need no gap, and a bigger
# brush lets the one word fill the board as the five characters do.
SIGNS = {
    "": dict(name="杏运者餐厅", chalk="Luckymond Restaurant", cell=2.55, spacing=3, top=24, chalk_size=18),
    "zh-Hant": dict(name="杏運者餐廳", chalk="Luckymond Restaurant", cell=2.55, spacing=3, top=24, chalk_size=18),
    "en": dict(name="Luckymond", chalk="Restaurant", cell=2.8, spacing=0, top=21, chalk_size=22),
}


def smooth_noise(rng, shape, cell):
    """Value noise: random values on a coarse grid, bilinearly stretched to `shape`."""
    h, w = shape
    gh, gw = h // cell + 2, w // cell + 2
    grid = rng.random((gh, gw))
    ys = np.arange(h) / cell
    xs = np.arange(w) / cell
    y0 = ys.astype(int)[:, None]
    x0 = xs.astype(int)[None, :]
    fy = (ys - ys.astype(int))[:, None]
    fx = (xs - xs.astype(int))[None, :]
    fy = fy * fy * (3 - 2 * fy)
    fx = fx * fx * (3 - 2 * fx)
    top = grid[y0, x0] * (1 - fx) + grid[y0, x0 + 1] * fx
    bottom = grid[y0 + 1, x0] * (1 - fx) + grid[y0 + 1, x0 + 1] * fx
    return top * (1 - fy) + bottom * fy


def blur(mask, radius):
    """Gaussian blur of a 0..1 array, through PIL."""
    img = Image.fromarray((np.clip(mask, 0, 1) * 255).astype(np.uint8))
    return np.asarray(img.filter(ImageFilter.GaussianBlur(radius)), float) / 255


def shift(mask, dx, dy):
    """Moves an array by whole pixels, filling with zero."""
    out = np.zeros_like(mask)
    h, w = mask.shape
    out[max(dy, 0):h + min(dy, 0), max(dx, 0):w + min(dx, 0)] = \
        mask[max(-dy, 0):h + min(-dy, 0), max(-dx, 0):w + min(-dx, 0)]
    return out


def warp(mask, rng, amount, cell):
    """Pushes every pixel along a smooth random field, so straight strokes waver."""
    h, w = mask.shape
    dx = (smooth_noise(rng, (h, w), cell) - 0.5) * 2 * amount
    dy = (smooth_noise(rng, (h, w), cell) - 0.5) * 2 * amount
    ys, xs = np.mgrid[0:h, 0:w]
    sx = np.clip(np.rint(xs + dx).astype(int), 0, w - 1)
    sy = np.clip(np.rint(ys + dy).astype(int), 0, h - 1)
    return mask[sy, sx]


def board_wood(rng):
    """The board's colour: planks with grain and knots, gaps between them, a frame."""
    left, top, right, bottom = (v * SS for v in BOARD)
    ys, xs = np.mgrid[0:H, 0:W].astype(float)
    rgb = np.zeros((H, W, 3))
    alpha = np.zeros((H, W))

    inside = (xs >= left) & (xs < right) & (ys >= top) & (ys < bottom)
    alpha[inside] = 1

    # Grain: long streaks that drift up and down a little along each plank.
    drift = (smooth_noise(rng, (H, W), 90 * SS) - 0.5) * 10 * SS
    grain = np.sin((ys + drift) / (1.3 * SS) * 1.7) * 0.5 + 0.5
    grain = grain * 0.55 + smooth_noise(rng, (H, W), 3 * SS) * 0.45
    streaks = smooth_noise(rng, (H // SS + 1, W // 40 + 2), 1)
    streaks = np.kron(streaks, np.ones((SS, 40)))[:H, :W]
    shade = 0.72 * grain + 0.28 * streaks
    rgb[:] = WOOD_DARK + (WOOD - WOOD_DARK) * (0.35 + 0.9 * shade)[..., None]

    # Knots: dark rings here and there.
    for kx, ky, kr in ((58, 100, 5), (196, 40, 4), (150, 108, 3)):
        d = np.hypot((xs - kx * SS) / 1.8, ys - ky * SS) / SS
        ring = np.clip(1 - np.abs(np.sin(d * 1.6)) * (d / kr), 0, 1) * (d < kr * 1.6)
        rgb -= (ring * 34)[..., None]

    # Gaps between planks: a dark line with a lit edge below it.
    inner_top, inner_bottom = top + FRAME * SS, bottom - FRAME * SS
    plank = (inner_bottom - inner_top) / PLANKS
    for i in range(1, PLANKS):
        y = inner_top + plank * i
        gap = np.abs(ys - y) < 0.6 * SS
        lit = (ys >= y + 0.6 * SS) & (ys < y + 1.4 * SS)
        rgb[gap & inside] = WOOD_DARK * 0.55
        rgb[lit & inside] = np.minimum(rgb[lit & inside] + 22, 255)

    # The frame: a darker border, lit on its top and left edges, shaded on the others.
    edge = np.minimum.reduce([xs - left, right - 1 - xs, ys - top, bottom - 1 - ys])
    frame = inside & (edge < FRAME * SS)
    rgb[frame] = FRAME_WOOD + (rgb[frame] - WOOD) * 0.5
    lit = frame & ((xs - left < 1.5 * SS) | (ys - top < 1.5 * SS))
    shade = frame & ((right - 1 - xs < 1.5 * SS) | (bottom - 1 - ys < 1.5 * SS))
    rgb[lit] = np.minimum(rgb[lit] + 40, 255)
    rgb[shade] = rgb[shade] * 0.55
    inner = frame & (np.abs(edge - FRAME * SS) < 0.9 * SS)
    rgb[inner] = rgb[inner] * 0.5

    # Nails in the frame's corners.
    for nx, ny in ((left + 3 * SS, top + 3 * SS), (right - 3 * SS, top + 3 * SS),
                   (left + 3 * SS, bottom - 3 * SS), (right - 3 * SS, bottom - 3 * SS)):
        d = np.hypot(xs - nx, ys - ny)
        head = d < 1.5 * SS
        rgb[head] = NAIL + np.clip((ny - ys[head] + nx - xs[head]) * 6, -50, 50)[..., None]
    return rgb, alpha


def ropes():
    """Two ropes from the top edge to the board, twisted in light and dark strands."""
    rgb = np.zeros((H, W, 3))
    alpha = np.zeros((H, W))
    ys, xs = np.mgrid[0:H, 0:W].astype(float)
    for top_x, board_x in ((54, 38), (202, 218)):
        x0, x1 = top_x * SS, board_x * SS
        y0, y1 = 0, (BOARD[1] + 3) * SS
        t = np.clip((ys - y0) / (y1 - y0), 0, 1)
        cx = x0 + (x1 - x0) * t
        rope = (np.abs(xs - cx) < 1.3 * SS) & (ys <= y1)
        twist = np.sin((ys + (xs - cx) * 1.5) / (1.1 * SS)) > 0
        rgb[rope] = np.where(twist[rope][..., None], ROPE, ROPE_DARK)
        alpha[rope] = 1
    return rgb, alpha


def glyph_bits(font, char):
    """The pixel glyph of one character, 16 high and 16 or 8 wide, as a boolean array."""
    width = int(font.getlength(char))
    img = Image.new("L", (width, 16), 0)
    ImageDraw.Draw(img).text((0, 0), char, font=font, fill=255)
    return np.asarray(img) > 127


def brushed_name(rng, name, cell, spacing, top):
    """The name, each glyph pixel re-painted with a round brush, slightly tilted and off
    the line, as a sign painter would letter it."""
    font = ImageFont.truetype(UNIFONT, 16)
    cell = cell * SS  # one glyph pixel on the sign
    size = int(16 * cell)
    spacing = spacing * SS
    glyphs = [glyph_bits(font, char) for char in name]
    widths = [int(bits.shape[1] * cell) for bits in glyphs]
    total = sum(widths) + (len(name) - 1) * spacing
    start_x = (W - total) // 2
    top = top * SS
    mask = Image.new("L", (W, H), 0)
    x_at = start_x
    for bits, width in zip(glyphs, widths):
        tile = Image.new("L", (width + 8 * SS, size + 8 * SS), 0)
        draw = ImageDraw.Draw(tile)
        pad = 4 * SS

        def centre(gx, gy):
            return (pad + (gx + 0.5) * cell + rng.normal(0, 0.12 * cell),
                    pad + (gy + 0.5) * cell + rng.normal(0, 0.12 * cell))

        centres = {(gx, gy): centre(gx, gy) for gy, gx in zip(*np.nonzero(bits))}
        for (gx, gy), (cx, cy) in centres.items():
            r = 0.56 * cell * (1 + rng.normal(0, 0.08))
            draw.ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)
            # A stroke carries on to its neighbours; diagonal steps become smooth slants.
            for nx, ny in ((gx + 1, gy), (gx, gy + 1), (gx + 1, gy + 1), (gx - 1, gy + 1)):
                if (nx, ny) not in centres:
                    continue
                diagonal = nx != gx and ny != gy
                if diagonal and (bits[gy, nx] or bits[ny, gx]):
                    continue
                draw.line((cx, cy) + centres[(nx, ny)], fill=255, width=int(1.05 * cell))
        angle = rng.normal(0, 2.5)
        tile = tile.rotate(angle, resample=Image.BICUBIC)
        x = x_at - pad + int(rng.normal(0, 0.6 * SS))
        y = top - pad + int(rng.normal(0, 1.2 * SS))
        mask.paste(tile, (x, y), tile)
        x_at += width + spacing
    paint = np.asarray(mask, float) / 255
    paint = warp(paint, rng, 1.2 * SS, 6 * SS)
    # Ragged edges: the blurred shape, cut at a noisy threshold.
    paint = blur(paint, 0.9 * SS) + (smooth_noise(rng, (H, W), SS) - 0.5) * 0.3
    paint = np.clip((paint - 0.45) * 6, 0, 1)
    # Dry brush: thin streaks where the paint ran out and the wood shows through.
    streak = smooth_noise(rng, (H // 2, W // 40 + 2), 1)
    streak = np.kron(streak, np.ones((2, 40)))[:H, :W]
    streak = blur(streak, SS)
    thin = np.clip((streak - 0.62) * 5, 0, 1) * 0.75
    return paint, paint * (1 - thin)


def chalk_script(rng, text, size):
    """A line in chalk: italic type broken up by grain, with faint dust."""
    font = ImageFont.truetype(SCRIPT_FONT, size * SS)
    left, top, right, bottom = font.getbbox(text)
    img = Image.new("L", (W, H), 0)
    x = (W - (right - left)) // 2 - left
    y = 89 * SS - top
    ImageDraw.Draw(img).text((x, y), text, font=font, fill=255)
    # Chalk is pushed with a slant, so its loops lean and waver more than printed type.
    img = img.transform(img.size, Image.AFFINE, (1, 0.12, -0.12 * 97 * SS, 0, 1, 0),
                        resample=Image.BICUBIC)
    mask = warp(np.asarray(img, float) / 255, rng, 0.7 * SS, 6 * SS)
    # A stick of chalk is blunter than a pen: the strokes come out a little fatter.
    mask = np.clip(blur(mask, 0.6 * SS) * 2.2, 0, 1)
    # Grain at the size of a pixel, dragged along the stroke direction.
    grain = rng.random((H // SS + 2, W // SS + 2))
    grain = np.kron(grain, np.ones((SS, SS)))[:H, :W]
    grain = 0.6 * grain + 0.4 * smooth_noise(rng, (H, W), 2 * SS)
    chalk = mask * np.clip((grain - 0.18) * 3, 0, 1)
    dust = blur(mask, 2.5 * SS) * 0.22
    return np.maximum(chalk, dust * (grain > 0.5))


def sign(name, chalk, cell, spacing, top, chalk_size):
    rng = np.random.default_rng(SEED)
    rgb, alpha = board_wood(rng)
    rope_rgb, rope_alpha = ropes()
    behind = rope_alpha > 0
    rgb[behind & (alpha == 0)] = rope_rgb[behind & (alpha == 0)]
    alpha = np.maximum(alpha, rope_alpha * (alpha == 0))

    shape, paint = brushed_name(rng, name, cell, spacing, top)
    shadow = shift(shape, int(1.5 * SS), int(1.5 * SS)) * (1 - shape) * 0.8
    rgb = rgb * (1 - shadow[..., None]) + PAINT_SHADOW * shadow[..., None]
    rgb = rgb * (1 - paint[..., None]) + PAINT * paint[..., None]

    chalked = chalk_script(rng, chalk, chalk_size)
    rgb = rgb * (1 - chalked[..., None]) + CHALK * chalked[..., None]

    rgba = np.dstack([np.clip(rgb, 0, 255), alpha * 255]).astype(np.uint8)
    img = Image.fromarray(rgba, "RGBA").resize((SIGN_W, SIGN_H), Image.BOX)
    # Edges stay hard against the page: a pixel is either board or background.
    a = np.asarray(img)[..., 3]
    img.putalpha(Image.fromarray(np.where(a >= 128, 255, 0).astype(np.uint8)))
    return img.quantize(48, method=Image.FASTOCTREE, dither=Image.NONE)


# ----------------------------------------------------------------- whale ---

WHALE_W, WHALE_H = 140, 98

CLEAR = (0, 0, 0, 0)
OUTLINE = (0, 38, 92, 255)
CYAN_LIGHT = (150, 242, 255, 255)
CYAN = (0, 206, 232, 255)
CYAN_DARK = (0, 142, 188, 255)
BELLY = (226, 252, 255, 255)
GROOVE = (96, 214, 236, 255)
FIN = (20, 84, 226, 255)
FIN_DARK = (8, 46, 160, 255)
EYE = (1, 1, 5, 255)
WHITE = (255, 255, 255, 255)
BLUSH = (255, 150, 170, 255)
WATER = (120, 220, 255, 255)

BAYER = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]) / 16 + 1 / 32


def bezier(t, p0, p1, p2):
    return ((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
            (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1])


def rotated_ellipse(xs, ys, cx, cy, rx, ry, degrees):
    a = math.radians(degrees)
    u = (xs - cx) * math.cos(a) + (ys - cy) * math.sin(a)
    v = -(xs - cx) * math.sin(a) + (ys - cy) * math.cos(a)
    return (u / rx) ** 2 + (v / ry) ** 2 <= 1


def whale():
    iy, ix = np.mgrid[0:WHALE_H, 0:WHALE_W]
    ys, xs = iy + 0.5, ix + 0.5
    checker = (ix + iy) % 2 == 0

    # Body: circles along a curved spine, a round head tapering to a tail that turns up.
    body = np.zeros(xs.shape, bool)
    spine = ((46, 60), (104, 74), (120, 30))
    for t in np.linspace(0, 1, 120):
        cx, cy = bezier(t, *spine)
        r = 33 * (1 - t) ** 1.35 + 3.5
        body |= (xs - cx) ** 2 + (ys - cy) ** 2 <= r * r
    # Flukes: two leaves spread from the end of the tail.
    body |= rotated_ellipse(xs, ys, 113, 21, 11, 5, 35)
    body |= rotated_ellipse(xs, ys, 129, 23, 11, 5, -40)

    # Shading: light from the upper left, a shine on the forehead, darker underneath.
    light = 0.85 - (ys - 25) / 75 - (xs - 20) / 260
    light += 0.45 * np.exp(-(((xs - 34) / 11) ** 2 + ((ys - 38) / 7) ** 2))
    levels = (CYAN_DARK, CYAN, CYAN_LIGHT)
    value = np.clip(light, 0, 0.999) * (len(levels) - 1)
    base = np.floor(value).astype(int)
    frac = value - base
    tiled = np.tile(BAYER, (WHALE_H // 4 + 1, WHALE_W // 4 + 1))[:WHALE_H, :WHALE_W]
    index = np.minimum(base + (frac > tiled), len(levels) - 1)

    img = np.zeros((WHALE_H, WHALE_W, 4), np.uint8)
    for i, colour in enumerate(levels):
        img[body & (index == i)] = colour

    # Belly: the pale underside of the head with its grooves, under the smile line.
    smile_y = 67 + 0.16 * (xs - 14) + 0.0022 * (xs - 14) ** 2
    belly = body & (ys > smile_y + 1) & (xs < 92)
    img[belly] = BELLY
    grooves = belly & (np.mod(np.rint(ys - 0.1 * xs), 4) == 0) & (xs > 16)
    img[grooves] = GROOVE

    # Outline round everything that is whale.
    edge = body & ~(np.roll(body, 1, 0) & np.roll(body, -1, 0)
                    & np.roll(body, 1, 1) & np.roll(body, -1, 1))
    img[edge] = OUTLINE

    # The smile: the belly's upper edge from the nose to under the eye, where it curls up
    # into the cheek; further back the belly's edge is only a darker shade.
    belly_top = belly & ~np.roll(belly, 1, 0)
    img[belly_top & (xs >= 52)] = CYAN_DARK
    for x in range(14, 53):
        y = int(67 + 0.16 * (x - 14) + 0.0022 * (x - 14) ** 2)
        img[y, x] = OUTLINE
    for x, y in ((53, 75), (54, 75), (55, 74), (56, 73), (56, 72)):
        img[y, x] = OUTLINE

    # Eye with a shine, and a pink cheek just behind the smile.
    eye = (xs - 36) ** 2 + (ys - 54) ** 2 <= 3.2 ** 2
    img[eye] = EYE
    img[52, 35] = WHITE
    img[52, 36] = WHITE
    cheek = rotated_ellipse(xs, ys, 51, 68, 4.5, 2.5, 0) & checker
    img[cheek & body & ~edge] = BLUSH

    # The blue fin, swept back from under the belly's edge.
    fin = rotated_ellipse(xs, ys, 74, 82, 12, 5.5, 38)
    fin_edge = fin & ~(np.roll(fin, 1, 0) & np.roll(fin, -1, 0)
                       & np.roll(fin, 1, 1) & np.roll(fin, -1, 1))
    img[fin] = FIN
    img[fin & (ys < 82) & checker] = FIN_DARK
    img[fin_edge] = OUTLINE

    # The spout: a stem of water fanning out into drops above the head.
    spout = np.zeros(xs.shape, bool)
    spout |= (np.abs(xs - 40) < 1.6) & (ys > 12) & (ys < 27)
    for cx, cy, r in ((30, 10, 3.2), (40, 6, 3.6), (50, 10, 3.2), (23, 18, 2.9), (57, 18, 2.9)):
        spout |= (xs - cx) ** 2 + (ys - cy) ** 2 <= r * r
    spout &= ~body
    spout_edge = spout & ~(np.roll(spout, 1, 0) & np.roll(spout, -1, 0)
                           & np.roll(spout, 1, 1) & np.roll(spout, -1, 1))
    img[spout] = WATER
    img[spout_edge] = OUTLINE
    return Image.fromarray(img, "RGBA")


# ------------------------------------------------------------------ star ---

STAR = 16
# The star's ten corners, clockwise from the top point, on the pixel grid: at this size a
# traced polygon keeps the line one pixel wide and both halves mirror images.
STAR_CORNERS = ((7, 0), (9, 5), (14, 5), (10, 9), (12, 14), (7, 11), (2, 14), (4, 9),
                (0, 5), (5, 5))


def star_outline():
    """A five-pointed star, one point up, as a one-pixel line."""
    mask = Image.new("L", (STAR, STAR), 0)
    ImageDraw.Draw(mask).polygon(STAR_CORNERS, outline=255)
    img = Image.new("RGBA", (STAR, STAR), (0, 0, 0, 0))
    img.paste((0, 0, 0, 255), (0, 0), mask)
    return img


def main():
    pictures = [(os.path.join(language, "restaurant-sign.png"), sign(**board))
                for language, board in SIGNS.items()]
    pictures += [("whale.png", whale()), ("star-outline.png", star_outline())]
    for name, picture in pictures:
        path = os.path.join(OUT, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        picture.save(path, optimize=True)
        print(os.path.normpath(path))


if __name__ == "__main__":
    main()
