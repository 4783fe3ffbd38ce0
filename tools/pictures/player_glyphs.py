#!/usr/bin/python3
"""Draw the sound player's two button masks.

    /usr/bin/python3 tools/pictures/player_glyphs.py

Writes 16 x 16 alpha masks into src/desktop/pictures/:
    play.png    a solid triangle pointing right
    stop.png    two upright bars, the pause sign
"""

import os

from PIL import Image

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "desktop", "pictures")
CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)


def play():
    img = Image.new("RGBA", (16, 16), CLEAR)
    # Base on column 4 from row 2 to row 13, point at column 12 (rows 7 and 8).
    for x in range(4, 13):
        half = round((12 - x) * 5 / 8)
        for y in range(7 - half, 9 + half):
            img.putpixel((x, y), BLACK)
    return img


def stop():
    img = Image.new("RGBA", (16, 16), CLEAR)
    for x0 in (3, 9):
        for x in range(x0, x0 + 4):
            for y in range(2, 14):
                img.putpixel((x, y), BLACK)
    return img


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, picture in (("play.png", play()), ("stop.png", stop())):
        path = os.path.join(OUT, name)
        picture.save(path, optimize=True)
        print(os.path.normpath(path))


if __name__ == "__main__":
    main()
