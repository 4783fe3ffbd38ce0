#!/usr/bin/python3
"""Drawing kit for the set-up wizard's pictures.

Every wizard picture is a 256 x 384 portrait in the same clip-art manner:
a flat lilac ground, a handful of flat colours, and a 3 pixel black
outline around every shape. Shapes are drawn with PIL's ImageDraw, which
does not smooth edges, so each pixel of the result is one of the colours
below. Outlines are drawn inside each shape's edge, so a shape never grows
past the coordinates it is given.

This module only holds the shared pieces; setup_computer.py and
slides_early.py import it and draw their own pictures.
"""

import math
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
OUT_DIR = os.path.join("src", "setup", "pictures")

sys.path.insert(0, HERE)
import emblem  # noqa: E402  (the company emblem generator beside this file)

WIDTH, HEIGHT = 256, 384
LINE = 3  # outline width in pixels

# The wizard's palette. Nothing else may appear in a picture.
LILAC = (200, 170, 230)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
YELLOW = (255, 204, 0)
RED = (228, 36, 36)
GREEN = (36, 176, 64)
BLUE = (36, 84, 228)
CYAN = (60, 220, 230)
LIGHT_GREY = (200, 200, 200)
MID_GREY = (140, 140, 140)
BEIGE = (230, 215, 170)
BROWN = (150, 90, 40)
ORANGE = (245, 140, 30)
PINK = (240, 150, 190)
DARK_LILAC = (120, 90, 170)

PALETTE = frozenset((LILAC, BLACK, WHITE, YELLOW, RED, GREEN, BLUE, CYAN,
                     LIGHT_GREY, MID_GREY, BEIGE, BROWN, ORANGE, PINK,
                     DARK_LILAC))


def canvas():
    """A fresh lilac picture and a drawing context on it."""
    img = Image.new("RGB", (WIDTH, HEIGHT), LILAC)
    return img, ImageDraw.Draw(img)


# --- outlined shapes -------------------------------------------------------

def _pts(points):
    return [(int(round(x)), int(round(y))) for x, y in points]


def poly(draw, points, fill, width=LINE):
    """Filled polygon with a black outline."""
    draw.polygon(_pts(points), fill=fill, outline=BLACK, width=width)


def rect(draw, box, fill, width=LINE):
    """Filled rectangle (x0, y0, x1, y1), corners inclusive, black outline."""
    draw.rectangle(box, fill=fill, outline=BLACK, width=width)


def rrect(draw, box, radius, fill, width=LINE):
    """Filled rounded rectangle with a black outline."""
    draw.rounded_rectangle(box, radius, fill=fill, outline=BLACK, width=width)


def oval(draw, box, fill, width=LINE):
    """Filled ellipse inside box with a black outline."""
    draw.ellipse(box, fill=fill, outline=BLACK, width=width)


def line(draw, points, width=LINE, fill=BLACK):
    """A black (or coloured) stroke through the points."""
    draw.line(_pts(points), fill=fill, width=width)


def flat(draw, points, fill):
    """Polygon with no outline: a patch of shading inside an outlined shape."""
    draw.polygon(_pts(points), fill=fill)


# --- geometry --------------------------------------------------------------

def place(points, dx=0.0, dy=0.0, angle=0.0, scale=1.0):
    """Rotate points (degrees, clockwise on screen) about the origin, scale,
    then move them by (dx, dy). Shapes are written around their own origin
    and placed with this."""
    c = math.cos(math.radians(angle))
    s = math.sin(math.radians(angle))
    return [(dx + scale * (x * c - y * s), dy + scale * (x * s + y * c))
            for x, y in points]


def arc(cx, cy, rx, ry, start, end, steps=48):
    """Points along an ellipse from start to end degrees (screen angles:
    0 is +x, 90 is straight down)."""
    out = []
    for i in range(steps + 1):
        a = math.radians(start + (end - start) * i / steps)
        out.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return out


def hexagon(cx, cy, r):
    """Corners of a pointy-top hexagon of circumradius r."""
    return [(cx + r * math.cos(math.radians(a)), cy - r * math.sin(math.radians(a)))
            for a in (90, 150, 210, 270, 330, 30)]


# --- the company emblem ----------------------------------------------------

def paste_emblem(img, cx, cy, size, height=None):
    """Paste the emblem generator's artwork centred on (cx, cy).

    height squashes it vertically (nearest neighbour, so the colours stay
    flat), for an emblem printed on a surface seen at a slant."""
    art = emblem.render(size).convert("RGBA")
    if height is not None and height != size:
        art = art.resize((size, height), Image.NEAREST)
    w, h = art.size
    # The generator's alpha is all or nothing; keep it so.
    mask = art.getchannel("A").point(lambda a: 255 if a >= 128 else 0)
    img.paste(art.convert("RGB"), (int(round(cx - w / 2)), int(round(cy - h / 2))), mask)


def mini_emblem(draw, cx, cy, r, line_width=1, squash=1.0, angle=0.0):
    """A hand-drawn emblem for sizes too small for the generator's
    proportions: yellow rim, the three coloured faces and the black centre.
    squash flattens it vertically (printed on a surface seen at a slant);
    angle turns it with the thing it is printed on."""
    def put(points):
        return place([(x, y * squash) for x, y in points], cx, cy, angle)

    inner_r = r * 0.62
    v = put(hexagon(0, 0, inner_r))  # top, upper left, lower left, bottom, lower right, upper right
    c = put([(0, 0)])[0]
    poly(draw, put(hexagon(0, 0, r)), YELLOW, width=line_width)
    flat(draw, [c, v[0], v[5], v[4]], RED)
    flat(draw, [c, v[0], v[1], v[2]], BLUE)
    flat(draw, [c, v[2], v[3], v[4]], GREEN)
    line(draw, v + [v[0]], width=line_width)
    for k in (0, 2, 4):
        line(draw, [c, v[k]], width=line_width)
    if r >= 9:
        flat(draw, put(hexagon(0, 0, max(1.5, inner_r * 0.3))), BLACK)


# --- output ----------------------------------------------------------------

def off_palette(img):
    """Colours in img that are not in the palette (empty when all is well)."""
    return sorted({c for _, c in img.getcolors(WIDTH * HEIGHT)} - PALETTE)


def save(img, root, name):
    """Check size and colours, then write the picture into the wizard's
    picture folder under root. Returns the path written."""
    if img.size != (WIDTH, HEIGHT) or img.mode != "RGB":
        raise ValueError("%s: expected a %dx%d RGB picture" % (name, WIDTH, HEIGHT))
    stray = off_palette(img)
    if stray:
        raise ValueError("%s: colours outside the palette: %s" % (name, stray[:5]))
    path = os.path.join(root, OUT_DIR, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path, optimize=True)
    return path
