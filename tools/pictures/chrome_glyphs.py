#!/usr/bin/python3
"""Draw the small pictures of the window chrome.

    /usr/bin/python3 tools/pictures/chrome_glyphs.py

Writes into src/runtime/pictures/:
    hatch.png   15 x 15, one black one-pixel diagonal from the bottom-left to the top-right
                corner on transparent; tiled at 10 px it marks hover and selection
    back.png    16 x 16 mask of the "back" corner button: two solid triangles whose points
                meet in the middle, like a bow tie
"""

import os

from PIL import Image

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "runtime", "pictures")
CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)


def hatch():
    img = Image.new("RGBA", (15, 15), CLEAR)
    for i in range(15):
        img.putpixel((i, 14 - i), BLACK)
    return img


def back():
    # Left triangle points right, right triangle points left; they touch at the centre.
    img = Image.new("RGBA", (16, 16), CLEAR)
    for x in range(16):
        reach = x if x < 8 else 15 - x  # distance from the outer edge
        half = 7 - reach  # half-height shrinks towards the middle
        for y in range(8 - half - 1, 8 + half + 1):
            if 1 <= y <= 14:
                img.putpixel((x, y), BLACK)
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, picture in (("hatch.png", hatch()), ("back.png", back())):
        path = os.path.join(OUT, name)
        picture.save(path, optimize=True)
        print(os.path.normpath(path))


if __name__ == "__main__":
    main()
