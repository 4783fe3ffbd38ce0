#!/usr/bin/python3
"""Draw the four puzzle pictures from config/puzzle-data.json.

    src/desktop/pictures/shudu.png        256 x 256  Ricky's sudoku, by hand
    src/desktop/pictures/characters.png   256 x 256  the letter grid
    src/desktop/pictures/paper-left.png   343 x 258  paper.IMG, left scrap
    src/desktop/pictures/paper-right.png  385 x 258  the calculator's scrap

The sudoku and the letter grid share one invisible 9 x 9 grid over the full
256 x 256 picture, so the letters land on their cells when one picture lies
on the other. The two scraps are the halves of one sheet torn down the
middle: the code word written as two lines of sixteen, the first eight
characters of each line on the left scrap and the last eight on the right.

Run with the system interpreter from anywhere, after make_puzzle_data.py:

    /usr/bin/python3 tools/puzzles/draw_puzzles.py

Needs python3-pil and, for the serif capitals of the letter grid,
fonts-dejavu-extra. Output is deterministic: same data, same pixels.
"""

import json
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

sys.dont_write_bytecode = True  # keep the tools folder free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import handwriting as hw  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(REPO, "config", "puzzle-data.json")
PICTURES = os.path.join(REPO, "src", "desktop", "pictures")
OUTPUTS = {
    "shudu": os.path.join(PICTURES, "shudu.png"),
    "characters": os.path.join(PICTURES, "characters.png"),
    "paper-left": os.path.join(PICTURES, "paper-left.png"),
    "paper-right": os.path.join(PICTURES, "paper-right.png"),
}

# ---------------------------------------------------------------------------
# The shared grid: nine cells of 256/9 pixels each way over the whole
# picture. The sudoku's outer border is drawn just inside the picture and its
# box lines are wider than its cell lines; both pictures centre their marks on
# the paper left between the lines, so a letter lands where a digit would.

GRID = 256
CELL = GRID / 9.0
BOX_LINE = 4.0      # nib width of the lines between boxes and round the edge
CELL_LINE = 1.5     # nib width of the lines between cells
BORDER_INSET = 2.6  # how far inside the picture the border runs


def line_position(i):
    """Where ruled line i (0 to 9, across or down) runs."""
    if i == 0:
        return BORDER_INSET
    if i == 9:
        return GRID - BORDER_INSET
    return i * CELL


def cell_middle(i):
    """Middle of the paper between ruled lines i and i + 1."""
    def half(k):
        return (BOX_LINE if k % 3 == 0 else CELL_LINE) / 2.0
    return (line_position(i) + half(i) + line_position(i + 1) - half(i + 1)) / 2.0


def ink_image(coverage, colour):
    """An RGBA picture of one ink colour whose opacity is `coverage`."""
    img = Image.new("RGBA", coverage.size, colour[:3] + (0,))
    img.putalpha(coverage)
    return img


# ---------------------------------------------------------------------------
# shudu.IMG: a sudoku drawn by hand with a fountain pen

SUDOKU_SEED = 4041
SUDOKU_INK = (24, 27, 46)
DIGIT_HEIGHT = 16.5
DIGIT_PEN = 2.3


def _ruled_line(pen, rng, i, vertical):
    """One freehand line of the grid: a slow sway, a slight tilt and a
    little over- or undershoot at the ends."""
    at = line_position(i)
    thick = i % 3 == 0
    width = BOX_LINE if thick else CELL_LINE
    start = BORDER_INSET + rng.uniform(-1.5, 1.0)
    end = GRID - BORDER_INSET + rng.uniform(-1.0, 1.5)
    if i in (0, 9):
        start, end = BORDER_INSET - 1.2, GRID - BORDER_INSET + 1.2
    sway = [(rng.uniform(0.6, 1.1), rng.uniform(0.4, 1.3), rng.uniform(0, 2 * math.pi)),
            (rng.uniform(0.15, 0.40), rng.uniform(2.0, 4.5), rng.uniform(0, 2 * math.pi))]
    tilt = rng.uniform(-0.9, 0.9)
    pts = []
    steps = 64
    for k in range(steps + 1):
        t = k / steps
        along = start + (end - start) * t
        off = tilt * (t - 0.5) + sum(a * math.sin(2 * math.pi * f * t + p) for a, f, p in sway)
        across = at + off
        if i == 0:
            across = max(across, width / 2 + 0.2)
        if i == 9:
            across = min(across, GRID - width / 2 - 0.2)
        pts.append((across, along) if vertical else (along, across))
    pen.stroke(pts, rng, width=width, pressure=0.14 if thick else 0.2)


def draw_sudoku(data):
    rng = random.Random(SUDOKU_SEED)
    pen = hw.Pen((GRID, GRID), DIGIT_PEN)
    # Thin lines first, then the box lines over them, as one would rule it.
    for thick in (False, True):
        for i in range(10):
            if (i % 3 == 0) == thick:
                _ruled_line(pen, rng, i, vertical=False)
                _ruled_line(pen, rng, i, vertical=True)
    givens = data["sudoku"]["givens"]
    hw.require("".join(givens).replace(".", ""))
    for r, row in enumerate(givens):
        for c, ch in enumerate(row):
            if ch == ".":
                continue
            cx, cy = cell_middle(c), cell_middle(r)
            width = hw.advance(ch) * DIGIT_HEIGHT
            left = cx - width / 2 + rng.uniform(-0.8, 0.8)
            baseline = cy + DIGIT_HEIGHT / 2 + rng.uniform(-0.6, 0.8)
            hw.write_glyph(pen, ch, left, baseline, DIGIT_HEIGHT, rng, slant=4.0, wobble=0.02)
    return ink_image(pen.coverage(), SUDOKU_INK)


# ---------------------------------------------------------------------------
# CHARACTERS.IMG: serif capitals on an invisible grid

SERIF_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerifCondensed-Bold.ttf"
LETTER_HEIGHT = 20.5  # cap height in pixels
LETTER_INK = (0, 0, 0)


def draw_characters(data):
    s = hw.SUPERSAMPLE
    if not os.path.exists(SERIF_FONT):
        raise SystemExit("missing %s (Debian package fonts-dejavu-extra)" % SERIF_FONT)
    probe = ImageFont.truetype(SERIF_FONT, 100)
    box = probe.getbbox("H")
    font = ImageFont.truetype(SERIF_FONT, round(100 * LETTER_HEIGHT * s / (box[3] - box[1])))
    canvas = Image.new("L", (GRID * s, GRID * s), 0)
    draw = ImageDraw.Draw(canvas)
    for cell in data["letterGrid"]["cells"]:
        letter = cell["letter"]
        if len(letter) != 1 or not ("A" <= letter <= "Z"):
            raise ValueError("letter cells hold single capitals, got %r" % letter)
        cx, cy = cell_middle(cell["col"]), cell_middle(cell["row"])
        left, top, right, bottom = font.getbbox(letter)
        x = cx * s - (left + right) / 2.0
        y = cy * s - (top + bottom) / 2.0
        draw.text((round(x), round(y)), letter, font=font, fill=255)
    return ink_image(canvas.reduce(s), LETTER_INK)


# ---------------------------------------------------------------------------
# paper.IMG and the calculator's scrap: one sheet torn in two

SCRAP_HEIGHT = 258
SCRAP_WIDTHS = {"left": 343, "right": 385}
TEAR_SEED = 7302
TEAR_AT = {"left": 327.0, "right": 16.0}  # mean x of the tear in each scrap
TEAR_REACH = 7.0                          # how far the tear strays either way
PAPER = (252, 251, 246)
PAPER_EDGE = (150, 148, 140)
RULE = (196, 214, 236)
TEAR_INK = (0, 0, 0)
WRITING_INK = (16, 16, 20)
WRITING_SEEDS = {"left": 811, "right": 812}
MAX_CAP_HEIGHT = 50.0
PEN_WIDTH = 5.6
SPACING = 0.24       # between characters, in cap heights
ASPECT = 0.86        # a slightly upright, narrow hand
RULE_PITCH = 55.0    # the sheet's ruled lines; the writing uses every other one
BASELINES = (94.0, 204.0)
TEXT_GAP = 14.0      # from the tear to the nearest character
MARGIN = 12.0        # from the uncut edge to the nearest character


def scrap_text(sheet, side):
    """The two half-lines a scrap ("left" or "right") shows, from the clue
    data's code sheet."""
    return tuple(sheet[side])


def cap_height(sheet):
    """One writing size for the whole sheet: as large as lets the longest
    half-line fit between the uncut edge and the tear, with room for the
    hand's own swell and lean."""
    room = TEAR_AT["left"] - TEAR_REACH - TEXT_GAP - MARGIN
    halves = scrap_text(sheet, "left") + scrap_text(sheet, "right")
    hw.require("".join(halves))
    widest = max(hw.text_width(h, SPACING, ASPECT) for h in halves)
    return min(MAX_CAP_HEIGHT, room / (widest * 1.07))


def tear_profile():
    """The torn edge as offsets from its mean line, top to bottom. Both
    scraps share it: they are the two sides of the same tear."""
    rng = random.Random(TEAR_SEED)
    phase = rng.uniform(0, 2 * math.pi)
    pts = []
    y = -3.0
    side = 1.0
    while y < SCRAP_HEIGHT + 3.0:
        meander = 2.8 * math.sin(y / 41.0 + phase) + 1.2 * math.sin(y / 13.0 + 2 * phase)
        # Teeth of uneven size and pitch, now and then a bigger bite.
        if rng.random() < 0.75:
            side = -side
        jag = side * rng.uniform(0.4, 2.6) * (2.0 if rng.random() < 0.12 else 1.0)
        pts.append((max(-TEAR_REACH, min(TEAR_REACH, meander + jag)), y))
        y += rng.uniform(1.5, 7.5)
    pts.append((pts[-1][0], SCRAP_HEIGHT + 3.0))
    return pts


def draw_scrap(sheet, side):
    """One scrap ("left" or "right") of the sheet the code word is written
    on (`sheet` as in the clue data's codeSheet): ruled paper cut along the
    tear, transparent beyond it."""
    width, height = SCRAP_WIDTHS[side], SCRAP_HEIGHT
    s = hw.SUPERSAMPLE
    tear = [(TEAR_AT[side] + dx, y) for dx, y in tear_profile()]

    # The paper, cut along the tear.
    if side == "left":
        outline = [(0, -4)] + tear + [(0, height + 4)]
    else:
        outline = [(width, -4)] + tear + [(width, height + 4)]
    paper = Image.new("L", (width * s, height * s), 0)
    ImageDraw.Draw(paper).polygon([(x * s, y * s) for x, y in outline], fill=255)
    paper = paper.reduce(s)

    img = Image.new("RGBA", (width, height), PAPER + (255,))
    rules = ImageDraw.Draw(img)
    y = BASELINES[0] - RULE_PITCH
    while y < height:
        rules.line((0, y, width, y), fill=RULE, width=1)
        y += RULE_PITCH
    # The uncut edges of the sheet, faintly, so white paper shows on white.
    rules.rectangle((0, 0, width - 1, height - 1), outline=PAPER_EDGE)
    img.putalpha(paper)

    # The torn edge: a ragged black line.
    edge = hw.Pen((width, height), 2.2)
    edge.stroke(tear, random.Random(TEAR_SEED + 1), pressure=0.25)
    img.alpha_composite(ink_image(edge.coverage(), TEAR_INK))

    # The writing.
    text = scrap_text(sheet, side)
    size = cap_height(sheet)
    rng = random.Random(WRITING_SEEDS[side])
    pen = hw.Pen((width, height), PEN_WIDTH)
    for line, baseline in zip(text, BASELINES):
        span = hw.text_width(line, SPACING, ASPECT) * size
        if side == "left":
            x = TEAR_AT["left"] - TEAR_REACH - TEXT_GAP - span
        else:
            x = TEAR_AT["right"] + TEAR_REACH + TEXT_GAP
        phase = rng.uniform(0, 2 * math.pi)
        for ch in line:
            sway = 1.8 * math.sin(x / 60.0 + phase)
            x += hw.write_glyph(pen, ch, x, baseline + sway, size, rng, aspect=ASPECT)
            x += SPACING * size
    writing = ink_image(pen.coverage(), WRITING_INK)
    writing.putalpha(Image.composite(writing.getchannel("A"), Image.new("L", writing.size, 0), paper))
    img.alpha_composite(writing)
    return img


# ---------------------------------------------------------------------------

def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def render_all(data):
    """Every picture, keyed as in OUTPUTS."""
    return {
        "shudu": draw_sudoku(data),
        "characters": draw_characters(data),
        "paper-left": draw_scrap(data["codeSheet"], "left"),
        "paper-right": draw_scrap(data["codeSheet"], "right"),
    }


def main():
    pictures = render_all(load_json(DATA))
    for name, img in pictures.items():
        img.save(OUTPUTS[name], optimize=True)
        print("wrote %s (%d x %d)" % (os.path.relpath(OUTPUTS[name], REPO), *img.size))


if __name__ == "__main__":
    main()
