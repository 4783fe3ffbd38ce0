#!/usr/bin/python3
"""Draw the Duskvane company emblem.

The emblem is a pointy-top hexagon: a thick yellow rim around three
segments (red, green, blue) that meet at a black hexagonal centre, with
thin black lines between every part. The same geometry is rendered at any
size. Each pixel is coloured by testing its centre against the shapes, so
edges stay hard and every pixel is one of the flat palette colours, just
like the art on the machines this game pretends to be.

Run from anywhere with the system interpreter:

    /usr/bin/python3 tools/pictures/emblem.py

It writes
    host/icons/duskvaneos-64.png        64 x 64, the application icon
    src/desktop/pictures/emblem.png     250 x 250, the boot screen emblem
Output is deterministic: same code, same bytes.
"""

import math
import os
import sys

from PIL import Image

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Flat palette, RGBA.
CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)
YELLOW = (255, 204, 0, 255)
RED = (228, 36, 36, 255)
GREEN = (36, 176, 64, 255)
BLUE = (36, 84, 228, 255)

# Segments, clockwise from the top right. Each one spans 120 degrees
# between two of the dividing spokes and holds one corner of the hexagon.
# Angles are in degrees, counter-clockwise from +x with y pointing up.
SEGMENTS = (
    (-30.0, 90.0, RED),     # upper right
    (210.0, 330.0, GREEN),  # bottom
    (90.0, 210.0, BLUE),    # upper left
)
SPOKES = (90.0, 210.0, 330.0)

# Proportions, as fractions of the outer apothem (centre to a flat side).
# "min" is the smallest width in pixels so thin lines survive small sizes.
OUTLINE = (0.020, 1.0)     # outer black edge
RIM = (0.200, 5.0)         # yellow band
GAP = (0.045, 1.5)         # black line inside the rim
SPOKE = (0.055, 1.6)       # black lines between the segments
CENTRE = 0.30              # black centre hexagon, apothem fraction

# Edge normals of a pointy-top hexagon: its flat sides face 0, 60, 120 deg.
NORMALS = tuple((math.cos(math.radians(a)), math.sin(math.radians(a)))
                for a in (0.0, 60.0, 120.0))


def hex_distance(x, y):
    """Apothem of the centred pointy-top hexagon whose outline holds (x, y)."""
    return max(abs(x * nx + y * ny) for nx, ny in NORMALS)


def width(part, apothem):
    frac, least = part
    return max(least, frac * apothem)


class Geometry:
    """All measurements of the emblem for one image size, in pixels."""

    def __init__(self, size):
        self.size = size
        self.cx = self.cy = size / 2.0
        # Leave half a pixel so the top and bottom points are not clipped.
        circumradius = size / 2.0 - 0.5
        self.apothem = circumradius * math.sqrt(3.0) / 2.0
        a = self.apothem
        self.outline_in = a - width(OUTLINE, a)
        self.rim_in = self.outline_in - width(RIM, a)
        self.inner = self.rim_in - width(GAP, a)
        self.centre = CENTRE * a
        self.spoke_half = width(SPOKE, a) / 2.0
        self.spokes = tuple((math.cos(math.radians(s)), math.sin(math.radians(s)))
                            for s in SPOKES)

    def colour_at(self, px, py):
        """Colour of the point (px, py) in image coordinates."""
        x = px - self.cx
        y = self.cy - py
        d = hex_distance(x, y)
        if d > self.apothem:
            return CLEAR
        if d > self.outline_in:
            return BLACK
        if d > self.rim_in:
            return YELLOW
        if d > self.inner or d <= self.centre:
            return BLACK
        for sx, sy in self.spokes:
            along = x * sx + y * sy
            across = abs(-x * sy + y * sx)
            if along > 0.0 and across <= self.spoke_half:
                return BLACK
        angle = math.degrees(math.atan2(y, x))
        for lo, hi, colour in SEGMENTS:
            for turn in (0.0, 360.0, -360.0):
                if lo <= angle + turn < hi:
                    return colour
        return BLACK  # unreachable: the segments cover the full circle


def render(size):
    geo = Geometry(size)
    img = Image.new("RGBA", (size, size), CLEAR)
    img.putdata([geo.colour_at(i + 0.5, j + 0.5)
                 for j in range(size) for i in range(size)])
    return img


OUTPUTS = (
    (64, os.path.join("host", "icons", "duskvaneos-64.png")),
    (250, os.path.join("src", "desktop", "pictures", "emblem.png")),
)


def main(argv):
    root = argv[1] if len(argv) > 1 else REPO
    for size, rel in OUTPUTS:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        render(size).save(path, optimize=True)
        print(path)


if __name__ == "__main__":
    main(sys.argv)
