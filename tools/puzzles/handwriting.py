"""A pen and a small handwritten alphabet for the puzzle pictures.

Each character is a list of strokes in glyph units: the cap height is 1, x
runs right from the left edge of the character, y runs down from the top of
the capitals to the baseline at y = 1. Lower-case letters stand between
X_HEIGHT and the baseline and descend to DESCENDER, so they read as small
letters next to the capitals.

The alphabet holds exactly the characters the puzzles write: the code word's
characters (the two paper scraps) and the digits 1 to 9 (the sudoku). Some
shapes are chosen so that no character can pass for another:
  1  has a flag and a base, unlike l and I;
  2  has a round top, Z a straight top and a bar through its middle;
  9  stands full height on a straight stem, g is small with a hooked tail;
  J  has a top bar; q has a straight tail with a flick to the right.
There is no 0: nothing the puzzles write needs one, and it would pass for O.

The pen lays round dabs along each stroke on a canvas SUPERSAMPLE times
larger, which is then reduced by box averaging. Every jitter (slant, size,
baseline, the slow wobble of the strokes) comes from a random.Random the
caller seeds, so the same seed draws the same bytes.
"""

import math

from PIL import Image, ImageDraw

X_HEIGHT = 0.42    # top of the lower-case letters, in glyph units
DESCENDER = 1.36   # bottom of g and q
SUPERSAMPLE = 4


def arc(cx, cy, rx, ry, a0, a1, steps=None):
    """Points along an ellipse from angle a0 to a1 in degrees. With y
    pointing down, 0 is the right, 90 the bottom, -90 the top; a falling
    angle goes round anticlockwise on the page."""
    if steps is None:
        steps = max(6, int(abs(a1 - a0) / 6))
    pts = []
    for k in range(steps + 1):
        a = math.radians(a0 + (a1 - a0) * k / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def bowl(cx, cy, rx, ry, start=-30.0):
    """A closed loop drawn anticlockwise from `start`, overlapping a little."""
    return arc(cx, cy, rx, ry, start, start - 375.0)


def _p(*pts):
    return list(pts)


def _glyphs():
    xh, mid = X_HEIGHT, (X_HEIGHT + 1.0) / 2.0
    g = {}
    # Capitals.
    g["A"] = (0.68, [_p((0.0, 1.0), (0.34, 0.0), (0.68, 1.0)),
                     _p((0.15, 0.62), (0.53, 0.62))])
    g["F"] = (0.54, [_p((0.0, 1.0), (0.0, 0.0), (0.56, 0.0)),
                     _p((0.0, 0.47), (0.42, 0.47))])
    g["H"] = (0.62, [_p((0.0, 0.0), (0.0, 1.0)),
                     _p((0.62, 0.0), (0.62, 1.0)),
                     _p((0.0, 0.5), (0.62, 0.5))])
    g["J"] = (0.60, [_p((0.16, 0.0), (0.62, 0.0)),
                     _p((0.40, 0.0), (0.40, 0.70)) + arc(0.20, 0.70, 0.20, 0.30, 0, 165)])
    g["K"] = (0.58, [_p((0.0, 0.0), (0.0, 1.0)),
                     _p((0.56, 0.0), (0.02, 0.58)),
                     _p((0.20, 0.40), (0.60, 1.0))])
    g["L"] = (0.52, [_p((0.0, 0.0), (0.0, 1.0), (0.54, 1.0))])
    g["M"] = (0.76, [_p((0.0, 1.0), (0.06, 0.0), (0.38, 0.64), (0.70, 0.0), (0.76, 1.0))])
    bowl_p = _p((0.0, 1.0), (0.0, 0.0), (0.28, 0.0)) + arc(0.28, 0.25, 0.27, 0.25, -90, 90) + \
        _p((0.28, 0.5), (0.0, 0.5))
    g["P"] = (0.56, [bowl_p])
    g["R"] = (0.60, [bowl_p, _p((0.24, 0.5), (0.60, 1.0))])
    g["T"] = (0.66, [_p((0.0, 0.0), (0.66, 0.0)),
                     _p((0.33, 0.0), (0.33, 1.0))])
    g["V"] = (0.66, [_p((0.0, 0.0), (0.33, 1.0), (0.66, 0.0))])
    g["Y"] = (0.64, [_p((0.0, 0.0), (0.32, 0.5)),
                     _p((0.64, 0.0), (0.32, 0.5), (0.32, 1.0))])
    g["Z"] = (0.60, [_p((0.0, 0.0), (0.60, 0.0), (0.0, 1.0), (0.62, 1.0)),
                     _p((0.12, 0.5), (0.50, 0.5))])
    # Lower case.
    g["b"] = (0.54, [_p((0.0, 0.0), (0.0, 1.0)),
                     arc(0.27, mid, 0.27, 0.29, 180, 545)])
    g["c"] = (0.48, [arc(0.26, mid, 0.26, 0.29, -40, -318)])
    g["d"] = (0.56, [bowl(0.26, mid, 0.26, 0.29),
                     _p((0.53, 0.0), (0.53, 1.0))])
    g["e"] = (0.50, [_p((0.03, 0.72), (0.51, 0.72)) + arc(0.26, mid, 0.25, 0.29, 0, -318)])
    g["g"] = (0.56, [bowl(0.26, 0.68, 0.26, 0.26),
                     _p((0.53, xh), (0.53, 1.16)) + arc(0.30, 1.16, 0.23, 0.20, 0, 165)])
    g["m"] = (0.78, [_p((0.0, xh), (0.0, 1.0)),
                     _p((0.0, 0.64)) + arc(0.195, 0.64, 0.195, 0.22, 180, 360) + _p((0.39, 1.0)),
                     _p((0.39, 0.64)) + arc(0.585, 0.64, 0.195, 0.22, 180, 360) + _p((0.78, 1.0))])
    g["n"] = (0.52, [_p((0.0, xh), (0.0, 1.0)),
                     _p((0.0, 0.64)) + arc(0.26, 0.64, 0.26, 0.22, 180, 360) + _p((0.52, 1.0))])
    g["q"] = (0.58, [bowl(0.26, mid, 0.26, 0.29),
                     _p((0.53, xh), (0.53, DESCENDER), (0.70, 1.25))])
    g["s"] = (0.44, [arc(0.22, 0.565, 0.20, 0.145, -25, -270) +
                     arc(0.22, 0.855, 0.21, 0.145, -90, 155)])
    g["w"] = (0.76, [_p((0.0, xh), (0.18, 1.0), (0.38, 0.56), (0.58, 1.0), (0.76, xh))])
    g["x"] = (0.50, [_p((0.0, xh), (0.50, 1.0)),
                     _p((0.50, xh), (0.0, 1.0))])
    # Digits.
    g["1"] = (0.56, [_p((0.04, 0.24), (0.30, 0.0), (0.30, 1.0)),
                     _p((0.04, 1.0), (0.56, 1.0))])
    g["2"] = (0.60, [arc(0.30, 0.28, 0.28, 0.26, 200, 385) + _p((0.02, 1.0), (0.62, 1.0))])
    g["3"] = (0.60, [arc(0.29, 0.26, 0.26, 0.24, 205, 445) + arc(0.29, 0.74, 0.30, 0.26, -100, 155)])
    g["4"] = (0.66, [_p((0.47, 0.0), (0.0, 0.68), (0.68, 0.68)),
                     _p((0.49, 0.02), (0.49, 1.0))])
    g["5"] = (0.60, [_p((0.58, 0.0), (0.12, 0.0), (0.08, 0.46)) + arc(0.30, 0.70, 0.29, 0.28, 235, 510)])
    g["6"] = (0.64, [arc(0.34, 0.72, 0.30, 0.72, -60, -180) + arc(0.34, 0.72, 0.30, 0.28, 180, -180)])
    g["7"] = (0.62, [_p((0.0, 0.02), (0.62, 0.02), (0.24, 1.0))])
    g["8"] = (0.60, [bowl(0.30, 0.25, 0.22, 0.23, start=-120),
                     bowl(0.30, 0.73, 0.29, 0.27, start=-60)])
    g["9"] = (0.60, [bowl(0.30, 0.29, 0.28, 0.28, start=-10),
                     _p((0.58, 0.26), (0.54, 1.0))])
    return g


GLYPHS = _glyphs()


def missing_characters(text):
    """The characters of `text` the alphabet cannot write."""
    return sorted({ch for ch in text if ch not in GLYPHS})


def require(text):
    missing = missing_characters(text)
    if missing:
        raise ValueError("no handwritten strokes for: %s"
                         % " ".join(repr(ch) for ch in missing))


def advance(ch):
    return GLYPHS[ch][0]


def text_width(text, spacing, aspect=1.0):
    """Width of `text` in cap heights, with `spacing` between characters and
    every character `aspect` times its natural width."""
    return aspect * sum(advance(ch) for ch in text) + spacing * max(0, len(text) - 1)


class Pen:
    """Round-nibbed pen on a supersampled coverage canvas of size (w, h)."""

    def __init__(self, size, width):
        self.size = size
        self.width = width
        self.canvas = Image.new("L", (size[0] * SUPERSAMPLE, size[1] * SUPERSAMPLE), 0)
        self.draw = ImageDraw.Draw(self.canvas)

    def stroke(self, pts, rng, width=None, pressure=0.10):
        """Ink along a polyline in pixel coordinates, with the nib width
        swelling and thinning slowly along the way and easing off at the
        ends."""
        width = self.width if width is None else width
        pts = _resample(pts, 0.3)
        phase = rng.uniform(0.0, 2.0 * math.pi)
        wave = rng.uniform(0.6, 1.4)
        lengths = [0.0]
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            lengths.append(lengths[-1] + math.hypot(x1 - x0, y1 - y0))
        length = lengths[-1]
        s = SUPERSAMPLE
        for (x, y), along in zip(pts, lengths):
            press = 1.0 + pressure * math.sin(phase + wave * along / 12.0)
            ends = min(along, length - along)
            if ends < width:
                press *= 0.82 + 0.18 * ends / width
            r = 0.5 * width * press * s
            cx, cy = x * s, y * s
            self.draw.ellipse((cx - r, cy - r, cx + r, cy + r), fill=255)

    def coverage(self):
        """The ink at final size, 0 (none) to 255 (solid)."""
        return self.canvas.reduce(SUPERSAMPLE)


def _resample(pts, step):
    """The polyline with points no further apart than `step`."""
    out = [pts[0]]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        d = math.hypot(x1 - x0, y1 - y0)
        k = max(1, int(math.ceil(d / step)))
        for j in range(1, k + 1):
            out.append((x0 + (x1 - x0) * j / k, y0 + (y1 - y0) * j / k))
    return out


def write_glyph(pen, ch, left, baseline, height, rng, slant=5.0, wobble=0.018, aspect=1.0):
    """Write one character with its left edge at `left`, standing on
    `baseline`, capitals `height` pixels tall and `aspect` times their
    natural width. Returns the pixel width the character took."""
    width, strokes = GLYPHS[ch]
    size = height * (1.0 + rng.uniform(-0.04, 0.04))
    turn = math.radians(rng.uniform(-2.5, 2.5))
    shear = math.tan(math.radians(slant + rng.uniform(-2.5, 2.5)))
    lift = rng.uniform(-0.02, 0.02) * height
    cos_t, sin_t = math.cos(turn), math.sin(turn)
    pivot = width / 2.0
    for stroke in strokes:
        # A slow, smooth wobble of the whole stroke and a small shift, so
        # strokes meet a little off as they do on paper.
        fx, fy = rng.uniform(0.7, 1.5), rng.uniform(0.7, 1.5)
        px, py = rng.uniform(0, 2 * math.pi), rng.uniform(0, 2 * math.pi)
        sx, sy = rng.uniform(-0.012, 0.012), rng.uniform(-0.012, 0.012)
        pts = []
        for u, v in _resample(stroke, 0.05):
            u += sx + wobble * math.sin(2 * math.pi * fx * v + px)
            v += sy + wobble * math.sin(2 * math.pi * fy * u + py)
            gx, gy = (u - pivot) * size * aspect, (v - 1.0) * size
            gx, gy = gx * cos_t - gy * sin_t, gx * sin_t + gy * cos_t
            gx -= gy * shear
            pts.append((left + pivot * size * aspect + gx, baseline + lift + gy))
        pen.stroke(pts, rng)
    return width * size * aspect
