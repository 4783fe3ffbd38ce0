#!/usr/bin/python3
"""Draw the Duskvane company emblem.

The emblem is a pointy-top hexagon with a thick yellow rim. Inside the rim
three bent bars make a broken hexagonal ring: red at the upper left, green
at the upper right and blue at the bottom. Each bar runs along two sides of
the hexagon and bends round the corner between them; the ring is cut at the
top, lower left and lower right corners. The bars hug a small ink-coloured
hexagon in the middle, and every shape has an ink outline.

The same geometry is rendered at any size. Each pixel is coloured by
testing its centre against the shapes, so edges stay hard and every pixel
is one of the flat palette colours, just like the art on the machines this
game pretends to be.

Variants:
    "boot"     the full emblem, ink outlines and ink centre. The boot
               screen shows it on black, where the yellow rim carries the
               outline of the whole badge.
    "welcome"  no ink at all: the outlines, the cuts and the centre are
               transparent, for the white welcome dialog.
    "icon"     the full emblem with the bars widened and the cuts kept at
               two pixels, so the three colours still read at 64 px.

Run from anywhere with the system interpreter:

    /usr/bin/python3 tools/pictures/emblem.py

It writes
    host/icons/duskvaneos-64.png              64 x 64, the application icon
    src/desktop/pictures/emblem.png           250 x 250, the boot screen emblem
    src/desktop/pictures/emblem-welcome.png   250 x 250, the welcome dialog
    src/web/pictures/app-192.png              192 x 192, the web edition's app icon
    src/web/pictures/app-512.png              512 x 512, the same, large
    src/web/pictures/app-maskable-512.png     512 x 512 on black, for launchers that cut
                                              icons to their own shape
Output is deterministic: same code, same bytes.
"""

import math
import os
import sys

from PIL import Image

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Flat palette, RGBA.
CLEAR = (0, 0, 0, 0)
INK = (1, 1, 5, 255)
YELLOW = (233, 231, 10, 255)
RED = (230, 0, 0, 255)
GREEN = (12, 232, 12, 255)
BLUE = (1, 0, 242, 255)

# Every opaque colour the emblem can contain, as RGB, for pictures that
# paste the emblem and check their own palette.
COLOURS = frozenset(c[:3] for c in (INK, YELLOW, RED, GREEN, BLUE))

# The bars, as angle ranges in degrees, counter-clockwise from +x with y
# pointing up. A pointy-top hexagon has its corners at 30, 90, 150, 210,
# 270 and 330 degrees; each bar spans two sides and bends round the corner
# in its middle.
BARS = (
    (90.0, 210.0, RED),     # upper left, bent round the 150 degree corner
    (-30.0, 90.0, GREEN),   # upper right, bent round the 30 degree corner
    (210.0, 330.0, BLUE),   # bottom, bent round the bottom corner
)
CUTS = (90.0, 210.0, 330.0)  # the corners where the ring is broken

# Proportions as fractions of the outer apothem (centre to a flat side),
# each with the smallest width in pixels so thin lines survive small sizes.
# Read from the outside in: outline, rim, line, bars; what is left in the
# middle is the centre hexagon.
PROPORTIONS = {
    "boot": dict(outline=(0.030, 1.0), rim=(0.190, 4.0), line=(0.045, 1.0),
                 bars=(0.220, 3.0), cut=(0.085, 2.0)),
    "icon": dict(outline=(0.030, 1.0), rim=(0.170, 4.0), line=(0.045, 1.0),
                 bars=(0.300, 3.0), cut=(0.075, 2.0)),
}
PROPORTIONS["welcome"] = PROPORTIONS["boot"]
VARIANTS = tuple(PROPORTIONS)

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

    def __init__(self, size, variant):
        if variant not in PROPORTIONS:
            raise ValueError("unknown emblem variant %r (have %s)"
                             % (variant, ", ".join(VARIANTS)))
        parts = PROPORTIONS[variant]
        self.inked = variant != "welcome"
        self.cx = self.cy = size / 2.0
        # Leave half a pixel so the top and bottom points are not clipped.
        circumradius = size / 2.0 - 0.5
        a = self.apothem = circumradius * math.sqrt(3.0) / 2.0
        self.outline_in = a - width(parts["outline"], a)
        self.rim_in = self.outline_in - width(parts["rim"], a)
        self.bars_out = self.rim_in - width(parts["line"], a)
        self.centre = self.bars_out - width(parts["bars"], a)
        self.cut_half = width(parts["cut"], a) / 2.0
        self.cuts = tuple((math.cos(math.radians(c)), math.sin(math.radians(c)))
                          for c in CUTS)

    def colour_at(self, px, py):
        """Colour of the point (px, py) in image coordinates."""
        ink = INK if self.inked else CLEAR
        x = px - self.cx
        y = self.cy - py
        d = hex_distance(x, y)
        if d > self.apothem:
            return CLEAR
        if d > self.outline_in:
            return ink
        if d > self.rim_in:
            return YELLOW
        if d > self.bars_out or d <= self.centre:
            return ink
        for cx, cy in self.cuts:
            along = x * cx + y * cy
            across = abs(-x * cy + y * cx)
            if along > 0.0 and across <= self.cut_half:
                return ink
        angle = math.degrees(math.atan2(y, x))
        for lo, hi, colour in BARS:
            for turn in (0.0, 360.0, -360.0):
                if lo <= angle + turn < hi:
                    return colour
        return ink  # unreachable: the bars cover the full circle


def render(size, variant="boot"):
    """The emblem as a size x size RGBA image; see the module notes for
    the variants."""
    geo = Geometry(size, variant)
    img = Image.new("RGBA", (size, size), CLEAR)
    img.putdata([geo.colour_at(i + 0.5, j + 0.5)
                 for j in range(size) for i in range(size)])
    return img


# A launcher may cut a maskable icon down to the circle of 40 % of its size
# round the centre. The emblem's points reach its circumradius, so it is
# drawn at 3/4 of the icon (circumradius 37.5 %) to sit wholly inside that
# circle with a margin.
MASKABLE_SCALE = 0.75


def render_maskable(size):
    """The emblem centred on an opaque black square, small enough to stay
    whole under any mask a launcher applies."""
    inner = int(round(size * MASKABLE_SCALE))
    img = Image.new("RGBA", (size, size), (0, 0, 0, 255))
    offset = (size - inner) // 2
    emblem = render(inner, "boot")
    img.alpha_composite(emblem, (offset, offset))
    return img


OUTPUTS = (
    (64, "icon", os.path.join("host", "icons", "duskvaneos-64.png")),
    (250, "boot", os.path.join("src", "desktop", "pictures", "emblem.png")),
    (250, "welcome", os.path.join("src", "desktop", "pictures", "emblem-welcome.png")),
    (192, "boot", os.path.join("src", "web", "pictures", "app-192.png")),
    (512, "boot", os.path.join("src", "web", "pictures", "app-512.png")),
    (512, "maskable", os.path.join("src", "web", "pictures", "app-maskable-512.png")),
)


def main(argv):
    root = argv[1] if len(argv) > 1 else REPO
    for size, variant, rel in OUTPUTS:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        image = render_maskable(size) if variant == "maskable" else render(size, variant)
        image.save(path, optimize=True)
        print(path)


if __name__ == "__main__":
    main(sys.argv)
