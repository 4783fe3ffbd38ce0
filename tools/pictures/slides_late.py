#!/usr/bin/python3
"""Draw the last four pictures of the set-up slideshow.

While DuskvaneOS installs, a slideshow walks the player through the
programs that come with the system. This script draws the pictures for
the second half of that tour:

    introduce4.png  网页浏览器  two overlapping browser windows
    introduce5.png  绘画工具    a paintbrush laying down a rainbow stroke
    introduce6.png  排版编辑    two pages of text and a typed greeting
    introduce7.png  互联互通    two computers joined by a network link

Every picture is 256 x 384, flat colours with 3 pixel black outlines on
the lilac slideshow ground, the way tour disks of the period looked.
Shapes are drawn without anti-aliasing, so every pixel is one of the
colours in PALETTE; main() checks that before saving.

Run from anywhere with the system interpreter:

    /usr/bin/python3 tools/pictures/slides_late.py

It writes the PNGs into src/setup/pictures/. Output is deterministic:
same code, same bytes.
"""

import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT_DIR = os.path.join(REPO, "src", "setup", "pictures")

SIZE = (256, 384)
LINE = 3  # outline width everywhere

# The slideshow palette. Nothing else may appear in a picture.
# The wizard pictures share one palette; the rainbow adds violet.
from wizard_art import (BEIGE, BLACK, BLUE, BROWN, CYAN, GREEN, LILAC, ORANGE,  # noqa: E402
                        PINK, RED, WHITE, YELLOW)
from wizard_art import DARK_LILAC as DLILAC  # noqa: E402
from wizard_art import LIGHT_GREY as LGREY  # noqa: E402
from wizard_art import MID_GREY as MGREY  # noqa: E402

VIOLET = (140, 60, 200)

PALETTE = frozenset((BLACK, WHITE, LILAC, YELLOW, RED, GREEN, BLUE, CYAN,
                     LGREY, MGREY, BEIGE, BROWN, ORANGE, PINK, DLILAC,
                     VIOLET))

RAINBOW = (RED, ORANGE, YELLOW, GREEN, BLUE, VIOLET)


# ---------------------------------------------------------------------------
# Drawing helpers
# ---------------------------------------------------------------------------

def canvas():
    img = Image.new("RGB", SIZE, LILAC)
    return img, ImageDraw.Draw(img)


def box(d, xy, fill, width=LINE):
    """Filled rectangle with a black edge inside the given bounds."""
    d.rectangle(xy, fill=fill, outline=BLACK, width=width)


def poly(d, pts, fill, width=LINE):
    """Filled polygon with a black edge inside its outline."""
    d.polygon([(round(x), round(y)) for x, y in pts],
              fill=fill, outline=BLACK, width=width)


def oval(d, xy, fill, width=LINE):
    d.ellipse(xy, fill=fill, outline=BLACK, width=width)


def inset(img, xy, paint):
    """Let paint(draw, w, h) draw inside the box xy of img, clipped to it."""
    x0, y0, x1, y1 = xy
    sub = img.crop((x0, y0, x1 + 1, y1 + 1))
    paint(ImageDraw.Draw(sub), x1 - x0, y1 - y0)
    img.paste(sub, (x0, y0))


def bar(d, xy, fill):
    """Plain filled rectangle, no edge (text lines, shading)."""
    d.rectangle(xy, fill=fill)


# Offsets that make up a round pen of radius LINE; used to grow a shape's
# silhouette into an outline that follows curves evenly.
PEN = tuple((dx, dy) for dx in range(-LINE, LINE + 1)
            for dy in range(-LINE, LINE + 1)
            if dx * dx + dy * dy <= LINE * LINE + 1)


class Layer:
    """A sheet drawn without edges, later laid down with one outline.

    Compound shapes such as the rainbow stroke or the pixel lettering are
    several flat pieces that should read as one object, so they are drawn
    on a transparent sheet and receive a single black outline around the
    whole silhouette when stamped onto the picture.
    """

    def __init__(self):
        self.im = Image.new("RGBA", SIZE, (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.im)

    def stamp(self, img, outline=True, within=None):
        """Lay the sheet onto img; within=(x0, y0, x1, y1) trims it."""
        alpha = self.im.getchannel("A").point(lambda a: 255 if a else 0)
        if within:
            keep = Image.new("L", SIZE, 0)
            keep.paste(255, (within[0], within[1], within[2] + 1,
                             within[3] + 1))
            alpha = ImageChops.darker(alpha, keep)
        if outline:
            grown = Image.new("L", SIZE, 0)
            for dx, dy in PEN:
                grown = ImageChops.lighter(grown,
                                           ImageChops.offset(alpha, dx, dy))
            # offset() wraps around the frame; nothing is drawn close
            # enough to the edge for that to show.
            img.paste(BLACK, (0, 0), grown)
        img.paste(self.im.convert("RGB"), (0, 0), alpha)


def bezier(p0, p1, p2, p3, steps):
    pts = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        x = u**3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] \
            + t**3 * p3[0]
        y = u**3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] \
            + t**3 * p3[1]
        pts.append((x, y))
    return pts


def normals(pts):
    """Unit normals (pointing left of the direction of travel)."""
    out = []
    for i in range(len(pts)):
        a = pts[max(i - 1, 0)]
        b = pts[min(i + 1, len(pts) - 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        n = math.hypot(dx, dy) or 1.0
        out.append((dy / n, -dx / n))
    return out


def arc_lengths(pts):
    acc = [0.0]
    for a, b in zip(pts, pts[1:]):
        acc.append(acc[-1] + math.hypot(b[0] - a[0], b[1] - a[1]))
    return acc


def along(origin, axis, s, t):
    """Point s along the unit axis and t across it from origin."""
    ax, ay = axis
    return (origin[0] + ax * s - ay * t, origin[1] + ay * s + ax * t)


# ---------------------------------------------------------------------------
# Blocky lettering: a 5 x 7 bitmap font, drawn a cell at a time
# ---------------------------------------------------------------------------

GLYPHS = {
    "H": ("X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"),
    "E": ("XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"),
    "L": ("X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"),
    "O": (".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."),
    "!": ("..X..", "..X..", "..X..", "..X..", "..X..", ".....", "..X.."),
    " ": (".....",) * 7,
    # The return mark shown at the end of a paragraph.
    "\n": (".....X", ".....X", "..X..X", ".XX..X", "XXXXXX", ".XX...",
           "..X..."),
}


def lettering(layer, text, x, y, cell, fill):
    """Write text at (x, y) in the bitmap font, cell pixels per dot.

    Returns the x just past the last glyph (one blank column included).
    """
    for ch in text:
        rows = GLYPHS[ch]
        for r, row in enumerate(rows):
            for c, dot in enumerate(row):
                if dot == "X":
                    layer.d.rectangle((x + c * cell, y + r * cell,
                                       x + (c + 1) * cell - 1,
                                       y + (r + 1) * cell - 1), fill=fill)
        x += (len(rows[0]) + 1) * cell
    return x


# ---------------------------------------------------------------------------
# introduce4: web browser
# ---------------------------------------------------------------------------

def browser_window(img, d, x0, y0, x1, y1, active, page):
    """One browser window: title bar, address bar, page, scroll bar."""
    box(d, (x0, y0, x1, y1), WHITE)
    # Title bar: black when the window has focus, grey behind it.
    tb = y0 + 18
    box(d, (x0, y0, x1, tb), BLACK if active else MGREY)
    if active:
        for yy in range(y0 + 6, tb - 3, 3):
            bar(d, (x0 + 22, yy, x1 - 40, yy), WHITE)
    box(d, (x0 + 5, y0 + 4, x0 + 15, tb - 4), WHITE)           # close
    box(d, (x1 - 33, y0 + 4, x1 - 23, tb - 4), WHITE)          # shrink
    box(d, (x1 - 17, y0 + 4, x1 - 5, tb - 4), WHITE)           # grow
    bar(d, (x1 - 14, y0 + 7, x1 - 9, tb - 8), BLACK)

    # Address bar: back and forward buttons, then the address field.
    ab = tb + 20
    box(d, (x0, tb, x1, ab), LGREY)
    cy = (tb + ab) // 2
    for i, pointing_left in enumerate((True, False)):
        bx = x0 + 4 + i * 18
        box(d, (bx, tb + 3, bx + 16, ab - 3), WHITE, width=2)
        if pointing_left:
            d.polygon([(bx + 5, cy), (bx + 10, cy - 4), (bx + 10, cy + 4)],
                      fill=BLACK)
        else:
            d.polygon([(bx + 11, cy), (bx + 6, cy - 4), (bx + 6, cy + 4)],
                      fill=BLACK)
    fx = x0 + 44
    box(d, (fx, tb + 4, x1 - 6, ab - 4), WHITE)
    bar(d, (fx + 5, tb + 9, fx + 11, ab - 9), BLUE)             # site mark
    bar(d, (fx + 15, tb + 9, min(fx + 70, x1 - 14), ab - 9), BLACK)

    # Scroll bar down the right edge.
    sx = x1 - 16
    box(d, (sx, ab, x1, y1), LGREY)
    box(d, (sx, ab, x1, ab + 15), WHITE)
    box(d, (sx, y1 - 15, x1, y1), WHITE)
    d.polygon([(sx + 8, ab + 5), (sx + 4, ab + 10), (sx + 12, ab + 10)],
              fill=BLACK)
    d.polygon([(sx + 8, y1 - 5), (sx + 4, y1 - 10), (sx + 12, y1 - 10)],
              fill=BLACK)
    thumb = ab + 22 + page.get("scrolled", 0)
    box(d, (sx, thumb, x1, thumb + 28), WHITE)
    for yy in (thumb + 10, thumb + 14, thumb + 18):
        bar(d, (sx + 5, yy, x1 - 5, yy), MGREY)

    # The page itself.
    box(d, (x0, ab, sx + LINE - 1, y1), CYAN)
    page["draw"](img, d, x0 + LINE, ab + LINE, sx - 1, y1 - LINE)


def page_news(img, d, x0, y0, x1, y1):
    """The window behind: a headline, a photo and columns of text."""
    box(d, (x0 + 8, y0 + 8, x1 - 8, y0 + 24), BLUE)
    bar(d, (x0 + 14, y0 + 14, x0 + 70, y0 + 18), WHITE)
    # A photo: sun over a hill.
    px0, py0, px1, py1 = x0 + 8, y0 + 32, x0 + 72, y0 + 82

    def photo(pd, w, h):
        pd.rectangle((0, 0, w, h), fill=WHITE)
        oval(pd, (w - 26, 7, w - 10, 23), YELLOW)
        oval(pd, (-24, 26, w + 6, h + 40), GREEN)

    inset(img, (px0, py0, px1, py1), photo)
    box(d, (px0, py0, px1, py1), None)
    for i in range(6):
        yy = y0 + 34 + i * 9
        bar(d, (x0 + 80, yy, x1 - 8 - (14 if i % 3 == 2 else 0), yy + 3),
            BLACK)
    for i in range(8):
        yy = y0 + 92 + i * 9
        if yy + 3 > y1 - 6:
            break
        bar(d, (x0 + 8, yy, x1 - 8 - (30 if i % 4 == 3 else 0), yy + 3),
            BLACK)


def page_home(img, d, x0, y0, x1, y1):
    """The window in front: a banner, links and buttons."""
    box(d, (x0 + 8, y0 + 8, x1 - 8, y0 + 46), YELLOW)
    # A star logo in the banner.
    cx, cy, r = x0 + 28, y0 + 27, 13
    star = []
    for k in range(10):
        a = -math.pi / 2 + k * math.pi / 5
        rr = r if k % 2 == 0 else r * 0.45
        star.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    poly(d, star, RED, width=2)
    bar(d, (x0 + 48, y0 + 18, x1 - 20, y0 + 24), BLACK)
    bar(d, (x0 + 48, y0 + 30, x1 - 44, y0 + 34), BLACK)
    # Lines of text, one of them a link.
    for i in range(4):
        yy = y0 + 56 + i * 10
        if i == 2:
            bar(d, (x0 + 8, yy, x0 + 78, yy + 3), BLUE)
            bar(d, (x0 + 8, yy + 6, x0 + 78, yy + 6), BLUE)
            bar(d, (x0 + 84, yy, x1 - 8, yy + 3), BLACK)
        else:
            bar(d, (x0 + 8, yy, x1 - 8 - (24 if i == 3 else 0), yy + 3),
                BLACK)
    # Three picture tiles.
    tw = (x1 - x0 - 16 - 2 * 8) // 3
    for i in range(3):
        tx = x0 + 8 + i * (tw + 8)
        box(d, (tx, y0 + 100, tx + tw, y0 + 140), WHITE)
        cx, top, bot = tx + tw // 2, y0 + 107, y0 + 133
        if i == 0:
            oval(d, (cx - 13, top, cx + 13, bot), RED)
        elif i == 1:
            poly(d, [(cx, top - 1), (cx + 15, bot), (cx - 15, bot)], GREEN)
        else:
            box(d, (cx - 12, top + 1, cx + 12, bot - 1), ORANGE)
    for i in range(3):
        yy = y0 + 150 + i * 9
        if yy + 3 > y1 - 6:
            break
        bar(d, (x0 + 8, yy, x1 - 8 - (40 if i == 2 else 0), yy + 3), BLACK)


def pointer(d, x, y):
    """The mouse arrow, tip at (x, y)."""
    shape = [(0, 0), (0, 27), (6, 21), (11, 32), (16, 30), (11, 20), (19, 20)]
    poly(d, [(x + px, y + py) for px, py in shape], WHITE, width=2)


def introduce4():
    img, d = canvas()
    browser_window(img, d, 10, 18, 192, 222, False,
                   {"draw": page_news, "scrolled": 24})
    browser_window(img, d, 58, 144, 246, 366, True, {"draw": page_home})
    pointer(d, 116, 252)
    return img


# ---------------------------------------------------------------------------
# introduce5: painting tool
# ---------------------------------------------------------------------------

STROKE_BAND = 7   # width of one colour in the rainbow stroke
BRUSH_TIP = (176, 104)

# How far each colour runs down from the end of the stroke; the bands
# with a drop falling from them, and how far below their run it is; and
# the splashes on the canvas: colour, centre, size, turn.
RUNS = (8, 20, 5, 14, 24, 10)
DROPS = ((0, 12), (2, 38), (4, 0))
SPLASHES = (
    (RED, (70, 302), 15, 0.0), (ORANGE, (176, 306), 12, 0.7),
    (YELLOW, (98, 272), 14, 1.9), (GREEN, (132, 310), 13, 2.5),
    (BLUE, (150, 276), 11, 1.2), (VIOLET, (190, 268), 9, 0.3),
)
# Radii of the lobes around a splash, as fractions of its size.
SPLAT = (1.0, 0.55, 1.15, 0.5, 0.95, 0.6, 1.2, 0.5, 0.9, 0.62)


def introduce5():
    img, d = canvas()
    easel(img, d)

    # The rainbow stroke: it leaves the brush at the top right, swings
    # over to the left and comes down above the canvas, dripping.
    path = bezier(BRUSH_TIP, (130, 20), (40, 40), (84, 170), 160)
    norm = normals(path)
    half = STROKE_BAND * len(RAINBOW) / 2
    stroke = Layer()
    for i, colour in enumerate(RAINBOW):
        a, b = -half + i * STROKE_BAND, -half + (i + 1) * STROKE_BAND
        left = [(x + nx * a, y + ny * a)
                for (x, y), (nx, ny) in zip(path, norm)]
        right = [(x + nx * b, y + ny * b)
                 for (x, y), (nx, ny) in zip(path, norm)]
        stroke.d.polygon([(round(x), round(y)) for x, y in left + right[::-1]],
                         fill=colour)
    # Runs of wet paint hanging from the end of the stroke.
    (ex, ey), (nx, ny) = path[-1], norm[-1]
    ends = []
    for i, (colour, run) in enumerate(zip(RAINBOW, RUNS)):
        t = -half + (i + 0.5) * STROKE_BAND
        cx, cy = ex + nx * t, ey + ny * t
        r = STROKE_BAND // 2
        stroke.d.rectangle((round(cx - r), round(cy - 4), round(cx + r - 1),
                            round(cy + run)), fill=colour)
        stroke.d.ellipse((round(cx - r - 1), round(cy + run - r),
                          round(cx + r), round(cy + run + r + 1)), fill=colour)
        ends.append((round(cx), round(cy + run)))
    stroke.stamp(img)

    # Falling drops, each the colour of the band it came from.
    drops = Layer()
    for band, gap in DROPS:
        x, y = ends[band]
        teardrop(drops.d, x, y + gap + 15, 5, RAINBOW[band])
    drops.stamp(img)

    brush(d, BRUSH_TIP, (0.5, -0.866))
    return img


def teardrop(d, x, y, r, colour):
    """A drop with its round end at (x, y), pointing up."""
    d.ellipse((x - r, y - r, x + r, y + r), fill=colour)
    d.polygon([(x - r, y), (x, y - 3 * r), (x + r, y)], fill=colour)


def splash(colour, x, y, r, turn):
    """A splat of paint: a lobed blob with a few spots flung around it."""
    lay = Layer()
    n = len(SPLAT)
    outline = []
    for k in range(n * 4):
        a = turn + 2 * math.pi * k / (n * 4)
        # Blend between neighbouring lobes so the edge bulges smoothly.
        f = k / 4
        lo, hi = SPLAT[int(f) % n], SPLAT[(int(f) + 1) % n]
        w = (1 - math.cos(math.pi * (f - int(f)))) / 2
        rr = r * (lo + (hi - lo) * w)
        outline.append((round(x + rr * math.cos(a)),
                        round(y + 0.8 * rr * math.sin(a))))
    lay.d.polygon(outline, fill=colour)
    for k, dist in enumerate((2.0, 2.2)):
        a = turn + 1.0 + k * 2.6
        px, py = x + dist * r * math.cos(a), y + 0.8 * dist * r * math.sin(a)
        q = 3 - k
        lay.d.ellipse((round(px - q), round(py - q), round(px + q),
                       round(py + q)), fill=colour)
    return lay


def brush(d, tip, axis):
    """A paintbrush lying along axis (a unit vector from tip to handle)."""
    def pt(s, t):
        return along(tip, axis, s, t)

    # Handle: painted wood, with a lighter stripe and a rounded end.
    end = [pt(104 + 9 * math.cos(a), 9 * math.sin(a))
           for a in [math.pi * k / 8 - math.pi / 2 for k in range(9)]]
    poly(d, [pt(58, -8)] + end + [pt(58, 8)], BROWN)
    poly(d, [pt(62, -5), pt(106, -5), pt(106, -2), pt(62, -2)], ORANGE,
         width=0)
    # Metal ferrule, shaded on one side, with two crimps.
    poly(d, [pt(32, -15), pt(60, -10), pt(60, 10), pt(32, 15)], LGREY)
    poly(d, [pt(34, 6), pt(58, 4), pt(58, 8), pt(34, 12)], MGREY, width=0)
    for s in (41, 50):
        d.line([pt(s, -12), pt(s, 12)], fill=BLACK, width=2)
    # Bristles, still loaded with the last colour of the stroke.
    tuft = [pt(-2, 0), pt(4, -11), pt(14, -17), pt(34, -15), pt(34, 15),
            pt(14, 17), pt(4, 11)]
    poly(d, tuft, VIOLET)
    poly(d, [pt(8, 4), pt(16, 11), pt(31, 10), pt(31, 5)], DLILAC, width=0)


def easel(img, d):
    """A wooden easel holding a white canvas, splashed with paint."""
    # Back leg, then the two front legs.
    poly(d, [(122, 258), (134, 258), (138, 378), (118, 378)], BROWN)
    poly(d, [(120, 222), (136, 222), (72, 378), (54, 378)], BROWN)
    poly(d, [(120, 222), (136, 222), (202, 378), (184, 378)], BROWN)
    # Canvas: the face, and its edge seen from the side.
    poly(d, [(212, 242), (220, 248), (220, 338), (212, 336)], LGREY)
    box(d, (38, 242, 214, 338), WHITE)
    # Splashes where the drops have landed.
    for colour, (x, y), r, turn in SPLASHES:
        splash(colour, x, y, r, turn).stamp(img, within=(44, 248, 208, 332))
    # Ledge the canvas stands on, and the clamp on top.
    box(d, (28, 334, 228, 346), BROWN)
    bar(d, (31, 337, 225, 338), ORANGE)
    box(d, (114, 230, 142, 246), BROWN)


# ---------------------------------------------------------------------------
# introduce6: word processor
# ---------------------------------------------------------------------------

def text_lines(d, rng, x0, x1, y, rows, colour, last_short=True):
    """Rows of words as bars; returns the y below the last row."""
    for r in range(rows):
        end = x1
        if last_short and r == rows - 1:
            end = x0 + (x1 - x0) * 3 // 5
        x = x0
        while x < end - 6:
            w = rng.randrange(6, 22)
            d.rectangle((x, y, min(x + w, end), y + 3), fill=colour)
            x += w + 5
        y += 9
    return y


def sheet(d, x0, y0, x1, y1):
    """A white page with its top right corner folded over."""
    f = 16
    poly(d, [(x0, y0), (x1 - f, y0), (x1, y0 + f), (x1, y1), (x0, y1)], WHITE)
    poly(d, [(x1 - f, y0), (x1 - f, y0 + f), (x1, y0 + f)], LGREY)


def introduce6():
    img, d = canvas()
    rng = random.Random(6)

    # The page behind: a heading and plain paragraphs.
    x0, y0, x1, y1 = 14, 14, 142, 196
    sheet(d, x0, y0, x1, y1)
    box(d, (x0 + 12, y0 + 14, x0 + 74, y0 + 24), RED)
    y = y0 + 36
    for rows in (5, 4, 5):
        y = text_lines(d, rng, x0 + 12, x1 - 12, y, rows, BLACK) + 7

    # The page in front: a title, a picture with text beside it, a list.
    x0, y0, x1, y1 = 110, 46, 242, 236
    sheet(d, x0, y0, x1, y1)
    box(d, (x0 + 12, y0 + 14, x0 + 90, y0 + 26), BLUE)
    px0, py0, px1, py1 = x0 + 12, y0 + 36, x0 + 62, y0 + 80

    def picture(pd, w, h):
        pd.rectangle((0, 0, w, h), fill=CYAN)
        oval(pd, (w - 22, 5, w - 8, 19), YELLOW)
        poly(pd, [(-4, h + 4), (16, 14), (34, h + 4)], GREEN)
        poly(pd, [(18, h + 4), (36, 22), (w + 4, h + 4)], GREEN)

    inset(img, (px0, py0, px1, py1), picture)
    box(d, (px0, py0, px1, py1), None)
    text_lines(d, rng, px1 + 8, x1 - 12, py0 + 2, 5, BLACK, False)
    y = text_lines(d, rng, x0 + 12, x1 - 12, py1 + 10, 4, BLACK) + 7
    for i in range(3):
        box(d, (x0 + 12, y - 1, x0 + 18, y + 5), RED, width=1)
        y = text_lines(d, rng, x0 + 24, x1 - 12 - 16 * i, y, 1, BLACK,
                       False) + 3

    # The greeting being typed, blocky as on screen.
    cell = 5
    words = Layer()
    x0, y0 = 20, 272
    x = lettering(words, "HELLO!", x0, y0, cell, WHITE)
    lettering(words, "\n", x, y0, cell, BLUE)
    # The text cursor waits at the start of the next line.
    y0 += 10 * cell
    words.d.rectangle((x0, y0, x0 + 5 * cell - 1, y0 + 7 * cell - 1),
                      fill=BLUE)
    words.stamp(img)
    return img


# ---------------------------------------------------------------------------
# introduce7: connected terminals
# ---------------------------------------------------------------------------

def computer(img, d, x, y, screen):
    """A desktop computer with its top left corner at (x, y).

    The monitor stands on the system unit, the keyboard lies in front;
    the whole machine is 132 x 150. screen(draw, w, h) fills the glass.
    Returns the points where the link cable leaves the machine: the left
    and right sides of the system unit.
    """
    # Monitor: case, then the glass set into it.
    box(d, (x + 14, y, x + 118, y + 84), BEIGE)
    bar(d, (x + 17, y + 76, x + 115, y + 81), LGREY)
    gx0, gy0, gx1, gy1 = x + 24, y + 10, x + 108, y + 68
    box(d, (gx0, gy0, gx1, gy1), CYAN)
    inset(img, (gx0 + LINE, gy0 + LINE, gx1 - LINE, gy1 - LINE), screen)
    oval(d, (x + 102, y + 72, x + 110, y + 80), GREEN, width=2)
    # Neck.
    box(d, (x + 50, y + 82, x + 82, y + 92), BEIGE)
    # System unit: two disk slots and a power light.
    box(d, (x, y + 90, x + 132, y + 122), BEIGE)
    bar(d, (x + 3, y + 115, x + 129, y + 119), LGREY)
    for sx in (x + 10, x + 52):
        box(d, (sx, y + 99, sx + 36, y + 109), MGREY, width=2)
        bar(d, (sx + 5, y + 103, sx + 31, y + 105), BLACK)
    box(d, (x + 108, y + 100, x + 122, y + 106), RED, width=2)
    # Keyboard: a slanted slab with rows of keys.
    poly(d, [(x + 10, y + 128), (x + 122, y + 128), (x + 130, y + 150),
             (x + 2, y + 150)], BEIGE)
    for r, (ky, inset_x) in enumerate(((y + 133, 12), (y + 140, 9))):
        kx = x + inset_x
        while kx + 8 <= x + 132 - inset_x:
            bar(d, (kx, ky, kx + 6, ky + 4), MGREY)
            kx += 9
    bar(d, (x + 40, y + 146, x + 92, y + 147), MGREY)
    return (x, y + 106), (x + 132, y + 106)


def terminal_text(*lengths):
    """A screen painter: lines of text, then a prompt and its cursor."""
    def paint(pd, w, h):
        for i, length in enumerate(lengths):
            pd.rectangle((5, 5 + i * 9, 5 + length, 8 + i * 9), fill=BLACK)
        y = 5 + len(lengths) * 9
        pd.rectangle((5, y, 9, y + 6), fill=BLACK)
        pd.rectangle((13, y, 19, y + 6), fill=BLUE)
    return paint


def dashed(img, path, dash, gap, width, colour):
    """A thick dashed line along path, every dash outlined in black."""
    lengths = arc_lengths(path)
    norm = normals(path)
    lay = Layer()
    half = width / 2
    # Stretch the gaps a little so that whole dashes sit at both ends.
    total = lengths[-1]
    count = max(2, round((total + gap) / (dash + gap)))
    gap = (total - count * dash) / (count - 1)
    s = 0.0
    for _ in range(count):
        e = min(s + dash, total)
        idx = [i for i, l in enumerate(lengths) if s <= l <= e]
        if len(idx) >= 2:
            left = [(path[i][0] + norm[i][0] * half,
                     path[i][1] + norm[i][1] * half) for i in idx]
            right = [(path[i][0] - norm[i][0] * half,
                      path[i][1] - norm[i][1] * half) for i in idx]
            lay.d.polygon([(round(x), round(y))
                           for x, y in left + right[::-1]], fill=colour)
        s += dash + gap
    lay.stamp(img)


def introduce7():
    img, d = canvas()
    top = computer(img, d, 12, 16, terminal_text(52, 30, 44))
    bottom = computer(img, d, 30, 218, terminal_text(40, 56, 24))
    # A plug in the back of each machine, and the link arching out to
    # the right from one to the other.
    (tx, ty), (bx, by) = top[1], bottom[1]
    for px, py in ((tx, ty), (bx, by)):
        box(d, (px - 2, py - 8, px + 8, py + 8), MGREY)
    path = bezier((tx + 12, ty), (266, ty + 6), (266, by - 6),
                  (bx + 12, by), 400)
    dashed(img, path, 16, 8, 10, YELLOW)
    return img


# ---------------------------------------------------------------------------

PICTURES = (
    ("introduce4.png", introduce4),
    ("introduce5.png", introduce5),
    ("introduce6.png", introduce6),
    ("introduce7.png", introduce7),
)


def stray_colours(img):
    """Colours in img that are not in the palette."""
    return sorted({c for _, c in img.getcolors(SIZE[0] * SIZE[1])}
                  - PALETTE)


def main(argv):
    os.makedirs(OUT_DIR, exist_ok=True)
    for name, draw in PICTURES:
        img = draw()
        assert img.size == SIZE and img.mode == "RGB", name
        stray = stray_colours(img)
        if stray:
            sys.exit("%s: colours outside the palette: %s" % (name, stray))
        path = os.path.join(OUT_DIR, name)
        img.save(path, optimize=True)
        print(os.path.relpath(path, REPO))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
