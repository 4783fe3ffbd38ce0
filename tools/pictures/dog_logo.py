#!/usr/bin/python3
"""Draw the logo of the dog encyclopedia website.

    /usr/bin/python3 tools/pictures/dog_logo.py [output-folder]

Writes into src/browser/pictures/:
    dog-wordmark.png    235 x 49, the word DogIntroduce in black serif letters on
                        transparent, with a small ".dusk" tucked under its right end.
    dog-silhouette.png  100 x 143, the black silhouette of a dog's head and neck in
                        profile, looking left, its pointed ears pricked up.

Both are drawn at four times their size and boxed down, so their edges are smooth
grey steps of black on transparent. Output is deterministic: same code, same bytes.
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "browser", "pictures")
SERIF_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"
SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"
SCALE = 4


def ink_only(alpha):
    """Black ink whose coverage is the given grey mask."""
    picture = Image.new("RGBA", alpha.size, (0, 0, 0, 0))
    picture.putalpha(alpha)
    return picture


def wordmark():
    w, h = 235 * SCALE, 49 * SCALE
    alpha = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(alpha)
    # The big word fills the width; its baseline leaves room for the suffix below.
    word = "DogIntroduce"
    size = 160
    font = ImageFont.truetype(SERIF_BOLD, size)
    while draw.textlength(word, font=font) > w - 8:
        size -= 2
        font = ImageFont.truetype(SERIF_BOLD, size)
    left, top, right, bottom = draw.textbbox((0, 0), word, font=font)
    x = (w - (right - left)) // 2 - left
    y = 2 * SCALE - top
    draw.text((x, y), word, font=font, fill=255)
    small = ImageFont.truetype(SERIF, 44)
    s_left, s_top, s_right, s_bottom = draw.textbbox((0, 0), ".dusk", font=small)
    sx = x + right - (s_right - s_left) - s_left
    sy = y + bottom + 3 * SCALE - s_top
    draw.text((sx, sy), ".dusk", font=small, fill=255)
    return ink_only(alpha.resize((235, 49), Image.BOX))


def curve(points, steps=16):
    """A closed Catmull-Rom curve through the points."""
    out = []
    n = len(points)
    for i in range(n):
        p0, p1, p2, p3 = (points[(i + k) % n] for k in (-1, 0, 1, 2))
        for s in range(steps):
            t = s / steps
            out.append(
                tuple(
                    0.5
                    * (
                        2 * p1[a]
                        + (-p0[a] + p2[a]) * t
                        + (2 * p0[a] - 5 * p1[a] + 4 * p2[a] - p3[a]) * t * t
                        + (-p0[a] + 3 * p1[a] - 3 * p2[a] + p3[a]) * t * t * t
                    )
                    * SCALE
                    for a in (0, 1)
                )
            )
    return out


# Outline of the head and neck, clockwise from the tip of the nose, in final pixels.
HEAD = [
    (2.5, 64), (5, 58.5), (14, 55), (26, 51), (36, 45), (43, 38), (47, 31), (50, 18), (55, 5),
    (58, 1), (62, 9), (67, 20), (71, 30), (77, 38), (83, 50), (88, 70), (93, 96), (97, 122),
    (100, 143), (36, 143), (37, 120), (34, 100), (30, 88), (23, 80), (15, 75.5), (8, 72),
    (4, 69),
]
# The far ear, showing just behind the near one.
FAR_EAR = [(64, 24), (67, 12), (71, 3), (74, 1), (77, 12), (80, 28), (74, 36)]


def silhouette():
    w, h = 100 * SCALE, 143 * SCALE
    alpha = Image.new("L", (w, h), 0)
    draw = ImageDraw.Draw(alpha)
    draw.polygon(curve(HEAD), fill=255)
    draw.polygon(curve(FAR_EAR, 10), fill=255)
    # Cut the eye and the line of the mouth out of the ink.
    draw.polygon(curve([(35, 49), (39, 46.5), (43, 46), (41, 49.5)], 6), fill=0)
    draw.line(
        [(7 * SCALE, 67.5 * SCALE), (16 * SCALE, 68.5 * SCALE), (24 * SCALE, 67 * SCALE)],
        fill=0,
        width=int(1.2 * SCALE),
    )
    return ink_only(alpha.resize((100, 143), Image.BOX))


def main(argv):
    out = argv[1] if len(argv) > 1 else OUT
    os.makedirs(out, exist_ok=True)
    for name, draw in (("dog-wordmark.png", wordmark), ("dog-silhouette.png", silhouette)):
        path = os.path.join(out, name)
        draw().save(path, optimize=True)
        print(path)


if __name__ == "__main__":
    main(sys.argv)
