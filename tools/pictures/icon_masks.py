#!/usr/bin/python3
"""Draw the desktop's 32 x 32 icon masks.

The desktop paints each icon as a solid fill seen through one of these
masks, so only the alpha channel matters: every pixel is either opaque
black (drawn) or fully transparent. The icons are drawn the way 1-bit
desktop icons always were: one or two pixel outlines, with the white
inside of each shape left as a transparent hole and the small details
filled in. A filled silhouette would read as a blob.

Every icon is built from a few shape operations on a 32 x 32 grid of
booleans:
    ink(shape)         set the shape's pixels
    clear(shape)       punch the shape out
    hollow(shape, t)   punch the shape out, then ink its outer t pixels
    halo(shape)        punch out the shape grown by a pixel, so something
                       drawn on top stands free of what lies under it
Shapes are filled at pixel centres (ovals, arcs) or by PIL's polygon and
line filling, which never smooths, so every edge is hard.

    /usr/bin/python3 tools/pictures/icon_masks.py [ROOT]

Writes src/desktop/pictures/icon-NAME.png under ROOT (the repository by
default). Output is deterministic: same code, same bytes.
"""

import math
import os
import sys

import numpy
from PIL import Image, ImageDraw

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT_DIR = os.path.join("src", "desktop", "pictures")
SIZE = 32

# Pixel-centre coordinates of the grid, for shapes filled by formula.
_YS, _XS = numpy.mgrid[0:SIZE, 0:SIZE] + 0.5


# --- shapes: each returns a SIZE x SIZE boolean array -----------------------

def _drawn(paint):
    img = Image.new("L", (SIZE, SIZE), 0)
    paint(ImageDraw.Draw(img))
    return numpy.asarray(img) > 0


def box(x0, y0, x1, y1):
    """Pixels x0..x1, y0..y1, ends included."""
    m = numpy.zeros((SIZE, SIZE), bool)
    m[max(0, y0):y1 + 1, max(0, x0):x1 + 1] = True
    return m


def poly(points):
    return _drawn(lambda d: d.polygon(points, fill=255))


def stroke(points, w=1):
    """A polyline w pixels wide."""
    def paint(d):
        d.line(points, fill=255, width=w)
        if w > 2:  # round off the joints so bends have no notches
            for x, y in points[1:-1]:
                r = (w - 1) / 2.0
                d.ellipse((x - r, y - r, x + r, y + r), fill=255)
    return _drawn(paint)


def oval(cx, cy, rx, ry=None):
    """An ellipse centred on (cx, cy); centres on pixel corners give even
    sizes, centres on pixel middles odd ones."""
    ry = rx if ry is None else ry
    return ((_XS - cx) / rx) ** 2 + ((_YS - cy) / ry) ** 2 <= 1.0


def arc(cx, cy, r, w, start, end):
    """A band w pixels wide just inside radius r, from angle start to end in
    degrees (counter-clockwise from +x, y pointing up)."""
    d = numpy.hypot(_XS - cx, _YS - cy)
    a = numpy.degrees(numpy.arctan2(cy - _YS, _XS - cx))
    return (d <= r) & (d > r - w) & (a >= start) & (a <= end)


def sprite(x, y, rows):
    """Pixels from a little picture: '#' marks a pixel, anything else not."""
    m = numpy.zeros((SIZE, SIZE), bool)
    for j, row in enumerate(rows):
        for i, ch in enumerate(row):
            if ch == "#":
                m[y + j, x + i] = True
    return m


def grow(m, t=1):
    """m grown by t pixels in all eight directions."""
    out = m.copy()
    for _ in range(t):
        p = numpy.pad(out, 1)
        out = numpy.zeros_like(out)
        for dy in (0, 1, 2):
            for dx in (0, 1, 2):
                out |= p[dy:dy + SIZE, dx:dx + SIZE]
    return out


def shrink(m, t=1):
    return ~grow(~m, t)


def union(*shapes):
    out = numpy.zeros((SIZE, SIZE), bool)
    for s in shapes:
        out |= s
    return out


# --- the canvas ----------------------------------------------------------

class Icon:
    def __init__(self):
        self.px = numpy.zeros((SIZE, SIZE), bool)

    def ink(self, *shapes):
        for s in shapes:
            self.px |= s

    def clear(self, *shapes):
        for s in shapes:
            self.px &= ~s

    def hollow(self, shape, t=1):
        self.clear(shape)
        self.ink(shape & ~shrink(shape, t))

    def halo(self, shape, t=1):
        self.clear(grow(shape, t))

    def image(self):
        alpha = Image.fromarray(numpy.where(self.px, 255, 0).astype(numpy.uint8))
        img = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
        img.putalpha(alpha)
        return img


# --- letters -------------------------------------------------------------

LETTERS = {
    "A": ("..##..",
          ".####.",
          "##..##",
          "##..##",
          "######",
          "##..##",
          "##..##"),
    "S": (".###.",
          "#...#",
          "#....",
          ".###.",
          "....#",
          "#...#",
          ".###."),
    "Y": ("#...#",
          "#...#",
          ".#.#.",
          "..#..",
          "..#..",
          "..#..",
          "..#.."),
}


def word(x, y, text, gap=1):
    m = numpy.zeros((SIZE, SIZE), bool)
    for ch in text:
        rows = LETTERS[ch]
        m |= sprite(x, y, rows)
        x += len(rows[0]) + gap
    return m


# --- the icons -----------------------------------------------------------

def folder_shape():
    """The folder outline every folder icon shares: a tab on the upper left
    and a body below, with the front flap's top edge across it. Returns the
    icon and the top row of the free space inside the front."""
    icon = Icon()
    body = box(1, 8, 29, 27)
    tab = poly([(2, 5), (11, 5), (14, 8), (2, 8)])
    icon.hollow(union(body, tab))
    icon.ink(box(2, 28, 30, 28), box(30, 9, 30, 28))   # drop shadow
    icon.ink(box(1, 11, 29, 11))                        # the front flap
    return icon, 13


def floppy():
    icon = Icon()
    icon.hollow(poly([(3, 2), (26, 2), (29, 5), (29, 29), (3, 29)]))
    # The metal shutter and its window.
    icon.ink(box(9, 2, 22, 11))
    icon.clear(box(17, 4, 20, 9))
    # The label, with the drive letter.
    icon.hollow(box(6, 15, 26, 29))
    icon.ink(sprite(13, 19, LETTERS["A"]))
    # Write-protect tab.
    icon.ink(box(5, 4, 6, 6))
    return icon


def folder():
    icon, _ = folder_shape()
    return icon


def folder_software():
    icon, top = folder_shape()
    win = box(9, top + 1, 21, top + 12)
    icon.hollow(win)
    icon.ink(box(9, top + 1, 21, top + 3))       # title bar
    icon.clear(box(11, top + 2, 12, top + 2))    # close box
    icon.ink(box(11, top + 6, 18, top + 6), box(11, top + 8, 16, top + 8))
    return icon


def folder_system():
    icon, top = folder_shape()
    icon.ink(word(6, top + 3, "SYS", gap=2))
    return icon


def folder_download():
    icon, top = folder_shape()
    icon.ink(box(14, top + 1, 16, top + 7))
    icon.ink(poly([(10, top + 8), (20, top + 8), (15, top + 13)]))
    return icon


def bin_():
    icon = Icon()
    # Crumpled paper balls heaped over the rim, each with a few creases.
    def crumple(cx, cy, r, dents):
        return poly([(cx + (r - dent) * math.cos(math.radians(k * 360 / len(dents))),
                      cy - (r - dent) * math.sin(math.radians(k * 360 / len(dents))))
                     for k, dent in enumerate(dents)])

    back = crumple(21.5, 7.5, 5.5, (0, 1.2, 0, 1.5, 0.3, 1, 0, 1.2, 0, 0.8))
    icon.hollow(back)
    icon.ink(stroke([(19, 4), (21, 6), (21, 9)]), stroke([(23, 5), (24, 7)]))
    front = crumple(11.5, 6.5, 6.5, (0, 1.5, 0.2, 1.2, 0, 1.6, 0, 1, 0.3, 1.4, 0, 1.2))
    icon.halo(front)
    icon.hollow(front)
    icon.ink(stroke([(7, 7), (9, 5), (11, 6), (12, 4)]), stroke([(12, 8), (14, 7), (15, 9)]))
    # The basket, narrowing towards its foot, and its rim.
    icon.hollow(poly([(6, 12), (25, 12), (23, 29), (8, 29)]))
    for top, foot in ((10, 11), (13, 13), (16, 15), (19, 18), (22, 20)):
        icon.ink(stroke([(top, 15), (foot, 26)]))
    icon.hollow(box(4, 10, 27, 13))
    return icon


def archive():
    icon = Icon()
    front = box(3, 12, 22, 29)
    top = poly([(3, 12), (9, 6), (28, 6), (22, 12)])
    side = poly([(22, 12), (28, 6), (28, 23), (22, 29)])
    icon.hollow(union(front, top, side))
    icon.ink(stroke([(3, 12), (22, 12), (28, 6)]), stroke([(22, 12), (22, 29)]))
    # The strap, over the lid and down the front, with its buckle.
    icon.ink(poly([(11, 12), (17, 6), (20, 6), (14, 12)]))
    icon.ink(box(11, 12, 14, 29))
    icon.hollow(box(9, 18, 16, 23))
    icon.ink(box(12, 19, 13, 22))
    return icon


def sound():
    icon = Icon()
    icon.ink(box(3, 12, 8, 20))
    icon.hollow(poly([(9, 12), (16, 5), (16, 27), (9, 20)]))
    icon.ink(box(9, 12, 9, 20))
    for r in (6, 10, 14):
        icon.ink(arc(16, 16, r, 2, -45, 45))
    return icon


def picture():
    icon = Icon()
    icon.hollow(box(1, 3, 30, 28), 2)
    icon.hollow(box(4, 6, 27, 25))
    icon.ink(sprite(19, 8, ("..##..",
                            ".####.",
                            "######",
                            "######",
                            ".####.",
                            "..##..")))
    icon.ink(poly([(5, 24), (12, 14), (16, 19), (19, 16), (26, 24)]))
    return icon


def paint():
    icon = Icon()
    board = oval(15, 15, 14, 11.5) & ~oval(7, 26, 4.5, 3.5)   # with a bite out
    icon.hollow(board, 2)
    icon.hollow(oval(7.5, 18.5, 2.5), 1)          # thumb hole
    # Dabs of paint.
    icon.ink(oval(9.5, 10.5, 2.4), oval(15.5, 7.5, 2.4))
    icon.hollow(oval(21.5, 9.5, 2.4))
    icon.ink(oval(24.5, 15.5, 2.4))
    # The brush, lying across the board: handle, ferrule and bristles.
    handle = stroke([(30, 30), (22, 22)], 3)
    ferrule = stroke([(21, 21), (19, 19)], 3)
    tip = poly([(18, 16), (14, 13), (17, 18), (19, 18)])
    icon.halo(union(handle, ferrule, tip))
    icon.ink(handle, tip)
    icon.hollow(ferrule)
    return icon


def browser():
    icon = Icon()
    globe = oval(12.5, 12.5, 11)
    icon.hollow(globe)
    meridian = oval(12.5, 12.5, 4.5, 11)
    icon.ink(meridian & ~shrink(meridian))
    icon.ink(globe & (box(12, 0, 12, 31) | box(0, 12, 31, 12)
                      | box(0, 6, 31, 6) | box(0, 18, 31, 18)))
    # The magnifying glass over its lower right.
    lens = oval(21.5, 21.5, 6.5)
    handle = stroke([(26, 26), (30, 30)], 4)
    icon.halo(union(lens, handle))
    icon.hollow(lens, 2)
    icon.ink(handle)
    icon.ink(box(18, 18, 19, 18), box(18, 19, 18, 19))  # glint
    return icon


def messenger():
    icon = Icon()

    def person(cx, top, bottom):
        """Head and shoulders, centred on the pixel corner cx."""
        head = oval(cx, top + 5, 5)
        body = union(oval(cx, top + 17, 7, 5), box(cx - 7, top + 17, cx + 6, bottom))
        return head, body

    # The one on the right stands a step behind.
    head, body = person(22, 2, 26)
    icon.hollow(head, 2)
    icon.hollow(body, 2)
    head, body = person(10, 5, 29)
    icon.halo(union(head, body))
    icon.hollow(head, 2)
    icon.hollow(body, 2)
    return icon


def word_():
    icon = Icon()
    # A nib pointing down to the left, its tip at (11, 22).
    ux, uy = 1 / math.sqrt(2), -1 / math.sqrt(2)      # along the pen
    vx, vy = -uy, ux                                   # across it
    tip = (11.0, 22.0)

    def at(u, v):
        return (tip[0] + u * ux + v * vx, tip[1] + u * uy + v * vy)

    nib = poly([at(0, 0), at(9, -5), at(14, -5), at(14, 5), at(9, 5)])
    barrel = poly([at(14, -6), at(26, -6), at(26, 6), at(14, 6)])
    icon.ink(nib)
    icon.clear(stroke([at(1, 0), at(8, 0)]), oval(*at(9, 0), 1.3))
    icon.hollow(barrel)
    icon.ink(stroke([at(16, -6), at(16, 6)]))
    # The line it writes.
    icon.ink(stroke([(1, 28), (4, 27), (7, 26), (9, 25), (11, 23)], 2))
    return icon


def gear(cx, cy, body, reach, tooth, hole, teeth=8):
    """A gear wheel: a disc of radius body with teeth out to reach, each
    tooth pixels wide, and a hole in the middle. The gear is filled, the
    hole left open."""
    dx, dy = _XS - cx, _YS - cy
    r = numpy.hypot(dx, dy)
    a = numpy.arctan2(dy, dx)
    step = 2 * math.pi / teeth
    off = (a + step / 2) % step - step / 2        # angle to the nearest tooth
    in_tooth = numpy.abs(r * numpy.sin(off)) <= tooth / 2
    return ((r <= body) | ((r <= reach) & in_tooth)) & (r > hole)


def library():
    icon = Icon()
    page = poly([(2, 1), (16, 1), (22, 7), (22, 30), (2, 30)])
    icon.hollow(page)
    icon.ink(stroke([(16, 1), (16, 7), (22, 7)]))
    for y, x1 in ((5, 13), (9, 19), (12, 18), (15, 19), (18, 14), (21, 17), (24, 12)):
        icon.ink(box(5, y, x1, y))
    # A gear wheel over its lower right corner.
    icon.halo(gear(23, 23, 5.6, 8.0, 3.2, 0))
    icon.ink(gear(23, 23, 5.6, 8.0, 3.2, 2.4))
    return icon


ICONS = (
    ("floppy", floppy),
    ("folder", folder),
    ("bin", bin_),
    ("folder-software", folder_software),
    ("folder-system", folder_system),
    ("folder-download", folder_download),
    ("archive", archive),
    ("sound", sound),
    ("picture", picture),
    ("paint", paint),
    ("browser", browser),
    ("messenger", messenger),
    ("word", word_),
    ("library", library),
)


def render(name):
    return dict(ICONS)[name]().image()


def main(argv):
    root = argv[1] if len(argv) > 1 else REPO
    out = os.path.join(root, OUT_DIR)
    os.makedirs(out, exist_ok=True)
    for name, draw in ICONS:
        path = os.path.join(out, "icon-%s.png" % name)
        draw().image().save(path, optimize=True)
        print(path)


if __name__ == "__main__":
    main(sys.argv)
