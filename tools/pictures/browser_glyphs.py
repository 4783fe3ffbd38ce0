#!/usr/bin/python3
"""Draw the browser's small one-colour glyph masks.

    /usr/bin/python3 tools/pictures/browser_glyphs.py

Every picture is black on transparent with hard edges (each pixel fully opaque or fully
clear); the page uses them as masks over an ink or white fill, so only the shape counts.

Writes into src/browser/pictures/:
    toolbar-back.png      32 x 32, a thick arrow pointing left, drawn as a 2-px outline, hollow
    toolbar-forward.png   32 x 32, the same arrow pointing right
    toolbar-refresh.png   32 x 32, two arrows chasing each other round a circle
    toolbar-home.png      32 x 32, a solid house with a chimney, a door and a window
    toolbar-search.png    32 x 32, a magnifying glass: ring with its handle to the lower right
    toolbar-favorite.png  32 x 32, a solid five-pointed star
    go-magnifier.png      16 x 16, a small magnifying glass for the go button
    favorite-add.png      32 x 32 (shown at 24 x 24), a solid star with a plus at its lower
                          right, the plus kept clear of the star by a transparent gap
    favorite-remove.png   20 x 20, a cross of 3-px strokes
"""

import math
import os

import numpy as np
from PIL import Image, ImageDraw

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "browser", "pictures")
SCALE = 8  # shapes are drawn this much larger, then each pixel keeps the majority vote


def sharp(size, draw):
    """Run draw(ImageDraw, s) on a big canvas, s mapping pixel units to canvas units, and
    shrink it to a boolean mask of size x size: a pixel is set when at least half of it is."""
    big = Image.new("L", (size * SCALE, size * SCALE), 0)
    draw(ImageDraw.Draw(big), lambda v: v * SCALE)
    cells = np.asarray(big, dtype=np.float32).reshape(size, SCALE, size, SCALE)
    return cells.mean(axis=(1, 3)) >= 127.5


def shrink(mask, steps):
    """Erode a mask by whole pixels (eight neighbours), so an outline keeps its thickness."""
    out = mask.copy()
    for _ in range(steps):
        padded = np.pad(out, 1, constant_values=False)
        h, w = out.shape
        nxt = np.ones_like(out)
        for dy in (0, 1, 2):
            for dx in (0, 1, 2):
                nxt &= padded[dy : dy + h, dx : dx + w]
        out = nxt
    return out


def grow(mask, steps):
    """Dilate a mask by whole pixels (eight neighbours), to cut a gap around a shape."""
    out = mask.copy()
    for _ in range(steps):
        padded = np.pad(out, 1, constant_values=False)
        h, w = out.shape
        nxt = np.zeros_like(out)
        for dy in (0, 1, 2):
            for dx in (0, 1, 2):
                nxt |= padded[dy : dy + h, dx : dx + w]
        out = nxt
    return out


def picture(mask):
    """Turn a boolean mask into a black-on-transparent RGBA image."""
    h, w = mask.shape
    data = np.zeros((h, w, 4), dtype=np.uint8)
    data[mask, 3] = 255
    return Image.fromarray(data, "RGBA")


def star_points(cx, cy, outer, inner):
    """The ten corners of a five-pointed star with one point straight up."""
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        a = math.radians(-90 + 36 * i)
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


def bar(x0, y0, x1, y1, width):
    """The four corners of a straight bar of the given width between two points."""
    length = math.hypot(x1 - x0, y1 - y0)
    nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
    return [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)]


def arrow_left():
    # Head from the tip at the left edge, shaft out to the right; coordinates in pixels.
    shape = [(1, 16), (15, 2), (15, 9), (31, 9), (31, 23), (15, 23), (15, 30)]
    solid = sharp(32, lambda d, s: d.polygon([(s(x), s(y)) for x, y in shape], fill=255))
    return solid & ~shrink(solid, 2)


def refresh():
    cx, cy = 16, 16
    outer, inner = 12, 8.5

    def draw(d, s):
        box = [s(cx - outer), s(cy - outer), s(cx + outer), s(cy + outer)]
        hole = [s(cx - inner), s(cy - inner), s(cx + inner), s(cy + inner)]
        # Two arcs, each a little under half the circle, leaving a gap for the heads.
        for start in (200, 20):
            d.pieslice(box, start, start + 115, fill=255)
        d.ellipse(hole, fill=0)
        # Arrowheads at the clockwise ends, pointing on along the circle.
        mid = (outer + inner) / 2
        for end in (315, 135):
            a = math.radians(end)
            ux, uy = math.cos(a), math.sin(a)  # outwards
            tx, ty = -uy, ux  # clockwise in screen coordinates
            bx, by = cx + mid * ux, cy + mid * uy
            wing = 6.5
            reach = 7.5
            head = [
                (bx + wing * ux, by + wing * uy),
                (bx - wing * ux, by - wing * uy),
                (bx + reach * tx, by + reach * ty),
            ]
            d.polygon([(s(x), s(y)) for x, y in head], fill=255)

    return sharp(32, draw)


def home():
    def draw(d, s):
        d.rectangle([s(21), s(4), s(26), s(14)], fill=255)  # chimney
        d.polygon([(s(x), s(y)) for x, y in [(0, 17), (16, 2), (32, 17)]], fill=255)  # roof
        d.rectangle([s(5), s(15), s(27), s(30)], fill=255)  # walls
        d.rectangle([s(9), s(20), s(15), s(30)], fill=0)  # door
        d.rectangle([s(19), s(20), s(24), s(25)], fill=0)  # window

    return sharp(32, draw)


def magnifier(size, cx, cy, outer, inner, handle_from, handle_to, handle_width):
    def draw(d, s):
        d.ellipse([s(cx - outer), s(cy - outer), s(cx + outer), s(cy + outer)], fill=255)
        d.ellipse([s(cx - inner), s(cy - inner), s(cx + inner), s(cy + inner)], fill=0)
        corners = bar(*handle_from, *handle_to, handle_width)
        d.polygon([(s(x), s(y)) for x, y in corners], fill=255)

    return sharp(size, draw)


def star():
    points = star_points(16, 17.3, 16.5, 6.6)
    return sharp(32, lambda d, s: d.polygon([(s(x), s(y)) for x, y in points], fill=255))


def favorite_add():
    points = star_points(13, 14.3, 14, 5.6)
    body = sharp(32, lambda d, s: d.polygon([(s(x), s(y)) for x, y in points], fill=255))
    plus = np.zeros((32, 32), dtype=bool)
    plus[19:32, 23:28] = True  # upright bar, 5 px thick
    plus[23:28, 19:32] = True  # cross bar
    return (body & ~grow(plus, 2)) | plus


def cross():
    # Two bars 3 px thick corner to corner, ends cut square.
    def draw(d, s):
        for (x0, y0), (x1, y1) in (((3, 3), (17, 17)), ((17, 3), (3, 17))):
            d.polygon([(s(x), s(y)) for x, y in bar(x0, y0, x1, y1, 3)], fill=255)

    return sharp(20, draw)


def main():
    os.makedirs(OUT, exist_ok=True)
    back = arrow_left()
    glyphs = (
        ("toolbar-back.png", back),
        ("toolbar-forward.png", back[:, ::-1]),
        ("toolbar-refresh.png", refresh()),
        ("toolbar-home.png", home()),
        ("toolbar-search.png", magnifier(32, 12.5, 12.5, 10.5, 6.5, (19, 19), (30, 30), 5)),
        ("toolbar-favorite.png", star()),
        ("go-magnifier.png", magnifier(16, 6.5, 6.5, 5.8, 3.3, (9.8, 9.8), (15.5, 15.5), 3)),
        ("favorite-add.png", favorite_add()),
        ("favorite-remove.png", cross()),
    )
    for name, mask in glyphs:
        path = os.path.join(OUT, name)
        picture(mask).save(path, optimize=True)
        print(os.path.normpath(path))


if __name__ == "__main__":
    main()
