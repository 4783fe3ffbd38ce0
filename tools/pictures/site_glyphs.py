#!/usr/bin/python3
"""Draw the small pictures of the fund advertisement and the bored-button site.

    /usr/bin/python3 tools/pictures/site_glyphs.py

Writes into src/browser/pictures/:
    reply-arrow.png          16 x 16 black mask on transparent: an arrow that runs down from
                             the top left and turns right, its head pointing right (a reply)
    bored-button.png         32 x 32 colour pixel art: a red cylindrical push button standing
                             up on a round grey plate with a black rim and a black collar
    bored-button-pressed.png 32 x 32, the same button pushed down into its collar

The button is built from ellipses seen slightly from above, shaded from a light that falls
from the upper left, and outlined in black so it reads at 40 px; the plate's outline goes under the button.
"""

import os

import numpy as np
from PIL import Image

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "browser", "pictures")
SIZE = 32

INK = (0, 0, 0)
RED_LIGHT = (255, 120, 105)
RED = (218, 32, 30)
RED_DARK = (140, 12, 18)
RED_TOP = (240, 66, 56)
RED_SHINE = (255, 190, 180)
PLATE_LIGHT = (214, 214, 214)
PLATE = (166, 166, 166)
PLATE_SIDE = (92, 92, 92)
COLLAR = (28, 28, 28)


def reply_arrow():
    """A 2-px stem down the left, a bend, a 2-px shaft to the right and a solid head."""
    mask = np.zeros((16, 16), dtype=bool)
    mask[1:11, 2:4] = True  # stem
    mask[9:11, 2:12] = True  # shaft along the bottom
    for i in range(5):  # head: a triangle whose tip is at column 15
        mask[10 - i - 1 : 10 + i + 1, 11 + (4 - i)] = True
    return mask


def mask_picture(mask):
    pixels = np.zeros(mask.shape + (4,), dtype=np.uint8)
    pixels[mask] = (0, 0, 0, 255)
    return Image.fromarray(pixels, "RGBA")


def ellipse(cx, cy, rx, ry):
    """Pixels whose centres fall inside the ellipse."""
    ys, xs = np.mgrid[0:SIZE, 0:SIZE] + 0.5
    return ((xs - cx) / rx) ** 2 + ((ys - cy) / ry) ** 2 <= 1.0


def cylinder(cx, top, bottom, rx, ry):
    """A standing cylinder: the sweep of its cross-section ellipse from top to bottom."""
    body = np.zeros((SIZE, SIZE), dtype=bool)
    y = top
    while y <= bottom:
        body |= ellipse(cx, y, rx, ry)
        y += 0.25
    return body


def outline(shape):
    """The pixels of a shape that touch the outside (four neighbours)."""
    padded = np.pad(shape, 1, constant_values=False)
    inner = padded[:-2, 1:-1] & padded[2:, 1:-1] & padded[1:-1, :-2] & padded[1:-1, 2:]
    return shape & ~inner


def paint(canvas, where, colour):
    canvas[where] = colour + (255,)


def push_button(pressed):
    canvas = np.zeros((SIZE, SIZE, 4), dtype=np.uint8)
    xs = np.mgrid[0:SIZE, 0:SIZE][1] + 0.5

    # The base plate: a grey disc with a dark rim three pixels deep.
    plate_top = ellipse(16, 22.5, 14.5, 5.5)
    plate = cylinder(16, 22.5, 25.5, 14.5, 5.5)
    paint(canvas, plate, PLATE_SIDE)
    paint(canvas, plate & ~cylinder(16, 22.5, 24.0, 14.5, 5.5) & (xs > 20), COLLAR)
    paint(canvas, plate_top, PLATE)
    paint(canvas, plate_top & ~ellipse(16.6, 23.4, 14.0, 5.2), PLATE_LIGHT)
    paint(canvas, outline(plate), INK)

    # The black collar the button sits in.
    collar = ellipse(16, 21.5, 9.0, 3.4)
    paint(canvas, collar, COLLAR)

    # The button: a red cylinder, lit from the left, with a lighter top face.
    rx, ry = 7.0, 3.0
    top = 15.5 if pressed else 8.5
    body = cylinder(16, top, 20.5, rx, ry)
    paint(canvas, body, RED)
    paint(canvas, body & (xs < 12.0), RED_LIGHT)
    paint(canvas, body & (xs > 19.5), RED_DARK)
    face = ellipse(16, top, rx, ry)
    paint(canvas, face, RED_TOP)
    paint(canvas, ellipse(13.2, top - 0.6, 2.2, 0.9), RED_SHINE)

    # The button's black outline, with the back edge of its top face.
    paint(canvas, outline(body), INK)
    rim = outline(face) & ~ellipse(16, top + 1.2, rx, ry)  # the top face's back edge
    paint(canvas, rim, INK)
    return Image.fromarray(canvas, "RGBA")


def save(image, name):
    path = os.path.join(OUT, name)
    image.save(path, optimize=True)
    print(os.path.normpath(path))


def main():
    os.makedirs(OUT, exist_ok=True)
    save(mask_picture(reply_arrow()), "reply-arrow.png")
    save(push_button(pressed=False), "bored-button.png")
    save(push_button(pressed=True), "bored-button-pressed.png")


if __name__ == "__main__":
    main()
