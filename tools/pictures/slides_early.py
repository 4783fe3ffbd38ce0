#!/usr/bin/python3
"""Draw the first three slides of the set-up wizard's system tour.

    introduce1.png  welcome: the emblem beside the system's name, written
                    upwards in blocky pixel letters
    introduce2.png  file browsing: a yellow folder stuffed with papers and
                    coloured index tabs
    introduce3.png  the messenger: a sealed letter flying over the globe,
                    with a red arrow arching from one side to the other

Run from anywhere with the system interpreter:

    /usr/bin/python3 tools/pictures/slides_early.py [ROOT]

It writes the three pictures into src/setup/pictures/ under ROOT (default:
this repository). Output is deterministic: same code, same bytes.
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wizard_art import (  # noqa: E402
    BLACK, BLUE, CYAN, DARK_LILAC, EMBLEM_YELLOW, GREEN, LIGHT_GREY, LINE,
    MID_GREY, ORANGE, RED, REPO, WHITE, YELLOW, arc, canvas, flat, line,
    mini_emblem, oval, paste_emblem, place, poly, rect, save)


# --- introduce1: welcome ---------------------------------------------------

# A 5 x 7 pixel font holding just the letters of the system's name.
# Lower case letters sit on the same baseline with a five-row body.
GLYPHS = {
    "D": ("####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."),
    "u": (".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"),
    "s": (".....", ".....", ".####", "#....", ".###.", "....#", "####."),
    "k": ("#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."),
    "v": (".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."),
    "a": (".....", ".....", ".###.", "....#", ".####", "#...#", ".####"),
    "n": (".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"),
    "e": (".....", ".....", ".###.", "#...#", "#####", "#....", ".###."),
    "O": (".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."),
    "S": (".####", "#....", "#....", ".###.", "....#", "....#", "####."),
}
GLYPH_W, GLYPH_H = 5, 7


def pixel_word(parts, scale, shadow=3):
    """Render (text, colour) parts in the pixel font, left to right, as an
    RGBA image: coloured letter cells, a LINE-wide black outline round them
    and a dark lilac drop shadow down and to the right."""
    text = "".join(t for t, _ in parts)
    pad = LINE + shadow
    cells_w = len(text) * (GLYPH_W + 1) - 1
    w = cells_w * scale + 2 * pad
    h = GLYPH_H * scale + 2 * pad
    letters = Image.new("RGB", (w, h), BLACK)
    mask = Image.new("L", (w, h), 0)
    ld, md = ImageDraw.Draw(letters), ImageDraw.Draw(mask)
    col = 0
    for chunk, colour in parts:
        for ch in chunk:
            for row, bits in enumerate(GLYPHS[ch]):
                for i, bit in enumerate(bits):
                    if bit == "#":
                        x = pad + (col * (GLYPH_W + 1) + i) * scale
                        y = pad + row * scale
                        box = (x, y, x + scale - 1, y + scale - 1)
                        ld.rectangle(box, fill=colour)
                        md.rectangle(box, fill=255)
            col += 1
    # A square neighbourhood keeps the outline's corners square, as a
    # pixel font's should be.
    outline = mask.filter(ImageFilter.MaxFilter(2 * LINE + 1))
    return letters, mask, outline


def upright_word(img, parts, scale, cx, cy, shadow=3):
    """Paste a pixel word turned a quarter left, so it reads bottom to top,
    centred on (cx, cy). The shadow falls down and to the right of the
    turned word."""
    letters, mask, outline = pixel_word(parts, scale, shadow)
    letters = letters.transpose(Image.ROTATE_90)
    mask = mask.transpose(Image.ROTATE_90)
    outline = outline.transpose(Image.ROTATE_90)
    w, h = letters.size
    x0, y0 = int(cx - w // 2), int(cy - h // 2)
    img.paste(DARK_LILAC, (x0 + shadow, y0 + shadow, x0 + shadow + w, y0 + shadow + h),
              outline)
    img.paste(BLACK, (x0, y0, x0 + w, y0 + h), outline)
    img.paste(letters, (x0, y0), mask)


def sparkle(draw, cx, cy, r, fill=WHITE):
    """A four-pointed twinkle."""
    k = max(2, r // 4)
    poly(draw, [(cx, cy - r), (cx + k, cy - k), (cx + r, cy), (cx + k, cy + k),
                (cx, cy + r), (cx - k, cy + k), (cx - r, cy), (cx - k, cy - k)],
         fill, width=2)


def introduce1():
    img, draw = canvas()
    # Emblem, on a dark lilac shadow hexagon of the same shape.
    size = 150
    ex, ey = 98, 192
    shade = place([(0, -size / 2), (size * 0.433, -size / 4), (size * 0.433, size / 4),
                   (0, size / 2), (-size * 0.433, size / 4), (-size * 0.433, -size / 4)],
                  ex + 5, ey + 5)
    flat(draw, shade, DARK_LILAC)
    paste_emblem(img, ex, ey, size)
    upright_word(img, [("Duskvane", WHITE), ("OS", EMBLEM_YELLOW)], 4, 213, 192)
    for x, y, r in ((36, 66, 14), (158, 84, 10), (48, 322, 10), (150, 310, 14)):
        sparkle(draw, x, y, r)
    return img


# --- introduce2: file browsing ---------------------------------------------

def sheet(draw, cx, cy, angle, w=170, h=250, tab=None, lines=7):
    """A sheet of paper centred on (cx, cy), turned by angle, with typed
    lines near its top and an optional index tab (side, offset, colour)
    sticking out of its top, left or right edge."""
    def put(points):
        return place(points, cx, cy, angle)

    hw, hh = w / 2, h / 2
    if tab:
        side, off, colour = tab
        if side == "top":
            shape = [(off, -hh + 4), (off + 2, -hh - 20), (off + 32, -hh - 20),
                     (off + 34, -hh + 4)]
        else:
            shape = [(hw - 4, off), (hw + 18, off + 2), (hw + 18, off + 30),
                     (hw - 4, off + 32)]
            if side == "left":
                shape = [(-x, y) for x, y in shape]
        poly(draw, put(shape), colour)
    poly(draw, put([(-hw, -hh), (hw, -hh), (hw, hh), (-hw, hh)]), WHITE)
    for i in range(lines):
        y = -hh + 16 + i * 10
        end = hw - 18 - (i * 37 % 5) * 12
        line(draw, put([(-hw + 16, y), (end, y)]), width=2, fill=MID_GREY)


def introduce2():
    img, draw = canvas()
    # Back panel of the folder with its tab, its inside in shade.
    poly(draw, [(22, 64), (30, 36), (106, 36), (114, 64), (234, 64),
                (234, 356), (22, 356)], ORANGE)
    # The papers, back to front, with their index tabs.
    sheet(draw, 134, 186, 5, tab=("top", 36, GREEN))
    sheet(draw, 122, 194, -5, tab=("left", -92, RED))
    sheet(draw, 128, 202, 2, tab=("top", -76, BLUE))
    sheet(draw, 130, 210, -2, tab=("right", -90, BLUE))
    sheet(draw, 126, 218, 1, tab=("top", -18, RED), lines=6)
    sheet(draw, 130, 226, -1, tab=("right", -62, GREEN), lines=5)
    # Front panel leaning out towards us, with a thumb notch in its edge.
    notch = arc(128, 186, 24, 18, 180, 0, steps=16)
    poly(draw, [(12, 186)] + notch + [(244, 186), (234, 360), (22, 360)], YELLOW)
    # Label on the front.
    rect(draw, (58, 252, 198, 294), WHITE)
    mini_emblem(draw, 80, 273, 12)
    line(draw, [(102, 266), (184, 266)], width=3, fill=MID_GREY)
    line(draw, [(102, 279), (162, 279)], width=3, fill=MID_GREY)
    return img


# --- introduce3: the messenger ---------------------------------------------

# Invented continents, in globe units (the globe's radius is 1).
LANDS = (
    [(-0.92, -0.05), (-0.75, -0.25), (-0.50, -0.22), (-0.35, -0.45), (-0.15, -0.55),
     (0.02, -0.70), (0.10, -0.52), (-0.10, -0.40), (-0.30, -0.20), (-0.25, 0.05), (-0.45, 0.15), (-0.40, 0.40),
     (-0.60, 0.55), (-0.70, 0.35), (-0.85, 0.20), (-1.05, 0.10)],
    [(0.20, -0.20), (0.45, -0.35), (0.70, -0.30), (0.85, -0.10), (0.75, 0.15),
     (0.85, 0.35), (0.65, 0.55), (0.45, 0.50), (0.35, 0.70), (0.15, 0.60),
     (0.22, 0.35), (0.05, 0.15)],
    [(-0.10, 0.70), (0.05, 0.80), (0.00, 0.95), (-0.25, 1.05), (-0.30, 0.85)],
    [(0.30, -0.80), (0.50, -0.75), (0.55, -0.60), (0.35, -0.55)],
)


def globe(img, cx, cy, r):
    """The earth: blue oceans, green land, clipped to the disc, outlined."""
    layer = Image.new("RGB", img.size, BLUE)
    ld = ImageDraw.Draw(layer)
    # A gleam along the upper left rim, drawn first so land lies over it.
    flat(ld, arc(cx, cy, r * 0.86, r * 0.86, 196, 254, 20)
         + arc(cx, cy, r * 0.74, r * 0.74, 248, 202, 20), CYAN)
    for land in LANDS:
        poly(ld, [(cx + r * x, cy + r * y) for x, y in land], GREEN)
    disc = Image.new("L", img.size, 0)
    ImageDraw.Draw(disc).ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)
    img.paste(layer, (0, 0), disc)
    ImageDraw.Draw(img).ellipse((cx - r, cy - r, cx + r, cy + r), outline=BLACK,
                                width=LINE)


def arrow_arch(draw, cx, cy, rx, ry, thick, start=200, end=340, head=16):
    """A red arrow on an elliptical arch from start to end (screen degrees),
    with its head at the end pointing on along the arch."""
    outer = arc(cx, cy, rx + thick / 2, ry + thick / 2, start, end)
    inner = arc(cx, cy, rx - thick / 2, ry - thick / 2, end, start)
    a = math.radians(end)
    px, py = cx + rx * math.cos(a), cy + ry * math.sin(a)          # shaft end
    tx, ty = -rx * math.sin(a), ry * math.cos(a)                     # tangent
    n = math.hypot(tx, ty)
    tx, ty = tx / n, ty / n
    nx, ny = ty, -tx                                                  # outward normal
    wing = thick / 2 + head * 0.7
    tip = (px + tx * head * 1.3, py + ty * head * 1.3)
    head_pts = [(px + nx * wing, py + ny * wing), tip, (px - nx * wing, py - ny * wing)]
    # One outline round shaft and head together.
    pts = outer + [head_pts[0], tip, head_pts[2]] + inner
    poly(draw, pts, RED)


def envelope(draw, cx, cy, angle, w=124, h=80):
    """A sealed envelope seen from the back: flap closed with a red seal."""
    def put(points):
        return place(points, cx, cy, angle)

    hw, hh = w / 2, h / 2
    poly(draw, put([(-hw, -hh), (hw, -hh), (hw, hh), (-hw, hh)]), WHITE)
    # Bottom and side folds in a light tone, then the top flap.
    flat(draw, put([(-hw + 3, hh - 3), (0, 4), (hw - 3, hh - 3)]), LIGHT_GREY)
    line(draw, put([(-hw + 2, hh - 2), (0, 4), (hw - 2, hh - 2)]), width=2)
    poly(draw, put([(-hw, -hh), (hw, -hh), (0, 10)]), WHITE)
    # The seal and its emblem share a whole pixel centre.
    sx, sy = (int(round(v)) for v in put([(0, 6)])[0])
    oval(draw, (sx - 15, sy - 15, sx + 15, sy + 15), RED)
    mini_emblem(draw, sx, sy, 10, angle=angle)


def introduce3():
    img, draw = canvas()
    gx, gy, gr = 128, 266, 92
    arrow_arch(draw, gx, gy + 6, 114, 124, 16)
    globe(img, gx, gy, gr)
    draw = ImageDraw.Draw(img)
    # The letter, flying to the upper right, trailing speed lines.
    for y, x0, x1 in ((56, 16, 46), (72, 8, 40), (88, 18, 46)):
        line(draw, [(x0, y), (x1, y)], width=3)
    envelope(draw, 126, 76, -10)
    return img


PICTURES = (
    ("introduce1.png", introduce1),
    ("introduce2.png", introduce2),
    ("introduce3.png", introduce3),
)


def main(argv):
    root = argv[1] if len(argv) > 1 else REPO
    for name, draw_picture in PICTURES:
        print(save(draw_picture(), root, name))


if __name__ == "__main__":
    main(sys.argv)
