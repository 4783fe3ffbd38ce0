#!/usr/bin/python3
"""Draw the company website's logo and the entity test's two radio-button masks.

    /usr/bin/python3 tools/pictures/company_art.py

Writes into src/browser/pictures/:
    company-logo.png  241 x 70, the wordmark "Duskvane" in a black serif followed by a
                      larger "Inc.", both on one baseline, on a transparent background
    radio-off.png     16 x 16, black mask on transparent: an empty circle (2-px ring)
    radio-on.png      16 x 16, black mask on transparent: the same ring with a solid dot
                      in its centre

Every pixel is either fully black or fully clear, like the rest of the system's pictures:
shapes are drawn large and each small pixel keeps the majority vote of its cell.
"""

import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "src", "browser", "pictures")
SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"
SCALE = 8

LOGO_SIZE = (241, 70)
WORD, WORD_PX = "Duskvane", 27  # the company name, in pixels of the final picture
SUFFIX, SUFFIX_PX = "Inc.", 37  # larger than the name, as on the company's letterhead
GAP_PX = 5  # space between the name and "Inc."


def to_mask(big, width, height):
    """Shrink a big 0/255 canvas to a boolean mask: a pixel is set when half of it is."""
    cells = np.asarray(big, dtype=np.float32).reshape(height, SCALE, width, SCALE)
    return cells.mean(axis=(1, 3)) >= 127.5


def mask_to_png(mask, name):
    """Save a boolean mask as black on transparent, as a small two-colour palette PNG."""
    height, width = mask.shape
    picture = Image.new("P", (width, height), 0)
    picture.putpalette([255, 255, 255, 0, 0, 0])
    picture.putdata([1 if on else 0 for on in mask.flatten()])
    picture.info["transparency"] = 0
    picture.save(os.path.join(OUT, name), optimize=True, transparency=0)


def draw_logo():
    """The name and the bigger "Inc." share a baseline; the pair is centred in the picture."""
    width, height = LOGO_SIZE
    big = Image.new("L", (width * SCALE, height * SCALE), 0)
    pen = ImageDraw.Draw(big)
    word_font = ImageFont.truetype(SERIF, WORD_PX * SCALE)
    suffix_font = ImageFont.truetype(SERIF, SUFFIX_PX * SCALE)

    word_box = pen.textbbox((0, 0), WORD, font=word_font, anchor="ls")
    suffix_box = pen.textbbox((0, 0), SUFFIX, font=suffix_font, anchor="ls")
    word_w = word_box[2] - word_box[0]
    suffix_w = suffix_box[2] - suffix_box[0]
    total = word_w + GAP_PX * SCALE + suffix_w
    if total > width * SCALE:
        raise SystemExit("logo text is wider than the picture: %d px" % (total // SCALE))

    top = min(word_box[1], suffix_box[1])
    bottom = max(word_box[3], suffix_box[3])
    baseline = (height * SCALE - (bottom - top)) // 2 - top
    left = (width * SCALE - total) // 2
    pen.text((left - word_box[0], baseline), WORD, font=word_font, fill=255, anchor="ls")
    suffix_left = left + word_w + GAP_PX * SCALE
    pen.text((suffix_left - suffix_box[0], baseline), SUFFIX, font=suffix_font, fill=255, anchor="ls")
    mask_to_png(to_mask(big, width, height), "company-logo.png")


def draw_radio(name, dot):
    """A 2-px ring filling the 16 x 16 square; the checked one adds a centre dot. Each
    pixel is tested at its centre against the ring's radii, so the ring stays even."""
    size = 16
    ys, xs = np.mgrid[0:size, 0:size] + 0.5
    distance = np.hypot(xs - size / 2, ys - size / 2)
    mask = (distance <= 8.0) & (distance >= 5.9)
    if dot:
        mask |= distance <= 3.2
    mask_to_png(mask, name)


def main():
    os.makedirs(OUT, exist_ok=True)
    draw_logo()
    draw_radio("radio-off.png", dot=False)
    draw_radio("radio-on.png", dot=True)


if __name__ == "__main__":
    main()
