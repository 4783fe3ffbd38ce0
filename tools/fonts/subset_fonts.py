#!/usr/bin/python3
"""Build the page's two pixel fonts from Debian's Unifont, cut down to what the page uses.

    subset_fonts.py CHARACTERS_FILE OUT_DIR

CHARACTERS_FILE lists the page's characters, one U+XXXX a line (pagebuild characters).
Writes OUT_DIR/clacon.woff2 (the Latin face: printable ASCII and Latin letters, always
complete, so that anything a player types in Latin shows in the pixel face) and
OUT_DIR/pixel.woff2 (every other character the page uses: Chinese text, full-width
punctuation, arrows). A character that neither font can show fails the build.
"""

import io
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

UNIFONT = "/usr/share/fonts/opentype/unifont/unifont.otf"
LATIN = set(range(0x20, 0x7F)) | set(range(0xA0, 0x250))


def read_characters(path):
    with open(path, encoding="ascii") as listing:
        return {int(line.strip()[2:], 16) for line in listing if line.strip()}


def subset_font(codepoints, out_path):
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = []
    options.name_IDs = ["*"]
    options.prune_unicode_ranges = False
    options.notdef_outline = True
    font = subset.load_font(UNIFONT, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(codepoints))
    subsetter.subset(font)
    buffer = io.BytesIO()
    subset.save_font(font, buffer, options)
    with open(out_path, "wb") as out:
        out.write(buffer.getvalue())


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    wanted = read_characters(argv[1])
    available = set(TTFont(UNIFONT).getBestCmap())
    missing = sorted(wanted - available)
    if missing:
        listing = ", ".join("U+%04X %s" % (c, chr(c)) for c in missing)
        sys.exit("subset_fonts: the pixel font has no glyph for: " + listing)
    latin = LATIN & available
    subset_font(latin, argv[2] + "/clacon.woff2")
    subset_font(wanted - latin, argv[2] + "/pixel.woff2")


if __name__ == "__main__":
    main(sys.argv)
