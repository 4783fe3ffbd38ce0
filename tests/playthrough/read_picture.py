#!/usr/bin/python3
"""Reads a puzzle picture as the game shows it: given the PNG the page displays,
prints (as JSON) the clue data it was drawn from, after drawing that data
afresh and finding it pixel for pixel the same as the picture shown.

    read_picture.py shudu|characters|paper-left|paper-right PICTURE.png

Exits 1, saying so, when the picture shown is not what the clue data draws.
"""

import json
import os
import sys

from PIL import Image

sys.dont_write_bytecode = True
REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tools", "puzzles"))
import draw_puzzles  # noqa: E402

READERS = {
    "shudu": (draw_puzzles.draw_sudoku, lambda d: {"givens": d["sudoku"]["givens"]}),
    "characters": (draw_puzzles.draw_characters, lambda d: {"cells": d["letterGrid"]["cells"]}),
    "paper-left": (lambda d: draw_puzzles.draw_scrap(d["codeSheet"], "left"),
                   lambda d: {"lines": d["codeSheet"]["left"]}),
    "paper-right": (lambda d: draw_puzzles.draw_scrap(d["codeSheet"], "right"),
                    lambda d: {"lines": d["codeSheet"]["right"]}),
}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    draw, shows = READERS[kind]
    data = draw_puzzles.load_json(draw_puzzles.DATA)
    drawn = draw(data)
    shown = Image.open(path).convert(drawn.mode)
    if shown.size != drawn.size or shown.tobytes() != drawn.tobytes():
        sys.exit("the %s picture shown is not the one its clue data draws" % kind)
    print(json.dumps(shows(data), ensure_ascii=False))


if __name__ == "__main__":
    main()
