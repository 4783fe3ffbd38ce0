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

# The emblem keeps its own colours wherever it appears, pasted or drawn
# small, so its yellow, red, green, blue and ink are in the palette too.
PALETTE = frozenset((LILAC, BLACK, WHITE, YELLOW, RED, GREEN, BLUE, CYAN,
                     LIGHT_GREY, MID_GREY, BEIGE, BROWN, ORANGE, PINK,
                     DARK_LILAC)) | emblem.COLOURS
# The emblem's yellow, for art beside the emblem that should match its rim.
EMBLEM_YELLOW = emblem.YELLOW[:3]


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


# --- the company emblem ----------------------------------------------------

def paste_emblem(img, cx, cy, size, height=None, variant="boot"):
    """Paste the emblem generator's artwork centred on (cx, cy).

    height squashes it vertically (nearest neighbour, so the colours stay
    flat), for an emblem printed on a surface seen at a slant. variant is
    the generator's: "icon" has the wider bars that read below about 64 px."""
    art = emblem.render(size, variant).convert("RGBA")
    if height is not None and height != size:
        art = art.resize((size, height), Image.NEAREST)
    w, h = art.size
    # The generator's alpha is all or nothing; keep it so.
    mask = art.getchannel("A").point(lambda a: 255 if a >= 128 else 0)
    img.paste(art.convert("RGB"), (int(round(cx - w / 2)), int(round(cy - h / 2))), mask)


def _mini_hexagon(half, stretch):
    """Test for a pixel-art hexagon, pointy top, 2 half + 1 pixels across.

    Its slanted sides climb one pixel for every two across, the clean
    stair a pixel artist would draw; stretch (odd) lengthens the upright
    sides so the shape stands as tall as a true hexagon. Takes (x, y)
    relative to the centre, either way up."""
    def inside(x, y):
        x, y = abs(x), abs(y)
        # Upright, pixel centres give whole numbers here; the half to
        # spare keeps a slightly turned badge from losing its edges.
        return max(2.0 * x, x + 2.0 * y - stretch) <= 2.0 * half + 0.5
    return inside


def _mini_emblem_colours(r, line_width):
    """A function giving the colour of the small emblem at (x, y) relative
    to its centre (y pointing down the picture), or None outside it. The
    outline is left out: mini_emblem draws it round what this covers.

    The emblem generator's rings are measured for big renders; here every
    band is a whole number of pixels and the edges are pixel-art hexagons.
    The ink centre stands a little squatter than the edges round it, so
    the bars are a pixel thicker along the slanted sides: without that the
    blue one, which has only slanted sides, is pinched by the centre's
    point and hardly shows."""
    half = max(5, int(round(r * math.sqrt(3.0) / 2.0)))
    rim = max(1, int(round(0.19 * half)))
    bars = max(2, int(round(0.24 * half)))
    stretch = 2 * int(0.155 * half + 0.5) + 1
    outline_in = half - line_width
    rim_in = outline_in - rim
    bars_out = rim_in - 1
    centre = bars_out - bars
    inside_outline = _mini_hexagon(outline_in, stretch)
    inside_rim = _mini_hexagon(rim_in, stretch)
    inside_line = _mini_hexagon(bars_out, stretch)
    inside_bars = _mini_hexagon(centre, stretch - 2)

    # The bars meet (and the ring is cut) at the top and at the lower
    # corners, taken halfway across the bars.
    mid = (bars_out + centre) / 2.0
    corner = math.atan2((mid + stretch - 1) / 2.0, mid)
    cuts = ((0.0, -1.0), (-math.cos(corner), math.sin(corner)),
            (math.cos(corner), math.sin(corner)))
    lower = math.degrees(corner)

    def colour(x, y):
        if not inside_outline(x, y):
            return None
        if not inside_rim(x, y):
            return emblem.YELLOW
        if not inside_line(x, y) or inside_bars(x, y):
            return emblem.INK
        for cx, cy in cuts:
            if x * cx + y * cy > 0.0 and abs(x * cy - y * cx) <= 0.5:
                return emblem.INK
        angle = math.degrees(math.atan2(-y, x)) % 360.0
        if 90.0 <= angle < 180.0 + lower:
            return emblem.RED
        if 180.0 + lower <= angle < 360.0 - lower:
            return emblem.BLUE
        return emblem.GREEN
    return colour


def mini_emblem(draw, cx, cy, r, line_width=1, squash=1.0, angle=0.0):
    """The emblem drawn small, about 2 r pixels tall, for badges and labels
    too small to paste the generator's artwork: the yellow rim, and inside
    it the red, green and blue bars round the ink centre, cut apart at the
    top and the lower corners. squash flattens it vertically (printed on a
    surface seen at a slant); angle turns it clockwise with the thing it is
    printed on.

    Each pixel is coloured by testing its centre, turned and squashed
    back, against the shapes, so the edges stay hard and the colours flat.
    The centre is put on a whole pixel (where PIL has its pixel centres)
    so the upright badge comes out symmetric."""
    colour_at = _mini_emblem_colours(r, line_width)
    cx, cy = int(round(cx)), int(round(cy))
    c = math.cos(math.radians(angle))
    s = math.sin(math.radians(angle))
    reach = int(math.ceil(r)) + 2
    grid = {}
    for j in range(-reach, reach + 1):
        for i in range(-reach, reach + 1):
            # Undo the turn, then the squash.
            colour = colour_at(i * c + j * s, (j * c - i * s) / squash)
            if colour is not None:
                grid[i, j] = colour[:3]

    def around(i, j):
        return ((i - 1, j), (i + 1, j), (i, j - 1), (i, j + 1))

    # Drop lone corner pixels, so no spur sticks out of the outline.
    for p in [p for p in grid if sum(n in grid for n in around(*p)) < 2]:
        del grid[p]

    # Sampled at a slant, a one pixel ink line can break up. Wherever the
    # rim now touches a bar side by side, ink the rim there (the bars are
    # the narrower band and have no width to spare); where two bars touch,
    # ink the later one.
    yellow, ink = emblem.YELLOW[:3], emblem.INK[:3]
    bars = (emblem.RED[:3], emblem.GREEN[:3], emblem.BLUE[:3])
    for p, colour in sorted(grid.items()):
        touching = {grid.get(n) for n in around(*p)}
        if colour == yellow and touching & set(bars):
            grid[p] = ink
        elif colour in bars and touching & set(bars[:bars.index(colour)]):
            grid[p] = ink
    # The outline goes round the outside: it is unbroken at any angle.
    for _ in range(line_width):
        edge = {n for p in grid for n in around(*p) if n not in grid}
        grid.update(dict.fromkeys(edge, ink))
    for (i, j), colour in sorted(grid.items()):
        draw.point((cx + i, cy + j), fill=colour)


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
