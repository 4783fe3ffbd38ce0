#!/usr/bin/python3
"""Generate the puzzle data behind DOWNLOAD.ZIP and c2VjcmV0.ZIP.

Everything here is derived from the answers in config/settings.json:

* DOWNLOAD.ZIP. Its password is nine digits followed by nine letters.
  Ricky's sudoku (shudu.IMG) and the letter grid (CHARACTERS.IMG) carry it:
  laid over the solved sudoku, the nine letters in reading order spell the
  letters of the password, and the nine solution digits under them, run
  through the decoder, give its digits. The decoder takes DIGIT_SHIFT from
  every digit (wrapping below 0), so the digits stored in the sudoku are the
  password digits plus DIGIT_SHIFT, mod 10.
* c2VjcmV0.ZIP. Its password, encoded the same way, is the ciphertext the
  hacker's graffiti leaves on the end-of-the-internet page.
* The code word. It is written on one sheet as two lines of sixteen, and the
  sheet is torn down the middle: paper.IMG keeps the first eight characters
  of each line, the calculator's scrap the last eight. The halves are kept
  here as the scraps show them, and the scrap pictures are drawn from them.

The sudoku is built from a seeded random full grid. The letter cells sit one
per row (so reading order is simply top to bottom) in nine different columns
and never more than two to a 3x3 box; givens are then taken away, keeping the
letter cells blank, while the puzzle keeps exactly one solution and stays
solvable by hand with singles alone: at every step some cell has only one
possible digit, or some digit only one possible cell in a row, column or box.
No guessing, no advanced techniques.

Run with the system interpreter from anywhere:

    /usr/bin/python3 tools/puzzles/make_puzzle_data.py

It writes config/puzzle-data.json. Output is deterministic: same settings,
same bytes. Rows and columns in the data count from 0 at the top left.
"""

import json
import os
import random
import sys

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SETTINGS = os.path.join(REPO, "config", "settings.json")
OUTPUT = os.path.join(REPO, "config", "puzzle-data.json")

# The decoder's offset: the level where the first working terminal was found.
DIGIT_SHIFT = 4

# The letter grid spells the letters after this many leading digits.
PASSWORD_DIGITS = 9

SEED = 19751123
GIVENS_RANGE = (26, 32)
GIVENS_TARGET = 28  # stop taking givens away once down to this many

ROW = [i // 9 for i in range(81)]
COL = [i % 9 for i in range(81)]
BOX = [(i // 27) * 3 + (i % 9) // 3 for i in range(81)]
PEERS = [sorted({j for j in range(81) if j != i and
                 (ROW[j] == ROW[i] or COL[j] == COL[i] or BOX[j] == BOX[i])})
         for i in range(81)]
UNITS = ([[r * 9 + c for c in range(9)] for r in range(9)] +
         [[r * 9 + c for r in range(9)] for c in range(9)] +
         [[j for j in range(81) if BOX[j] == b] for b in range(9)])
ALL = 0x3FE  # bits 1..9
BITS = {1 << d: d for d in range(1, 10)}


def encode_digits(text, shift=DIGIT_SHIFT):
    """What goes into the decoder so that `text` comes out of it."""
    if not text.isdigit():
        raise ValueError("only digits are encoded, got %r" % text)
    return "".join(str((int(ch) + shift) % 10) for ch in text)


def load_settings(path=SETTINGS):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def split_download_password(password):
    """The nine digits (in the clear) and the nine letters of the password."""
    digits, letters = password[:PASSWORD_DIGITS], password[PASSWORD_DIGITS:]
    if len(digits) != 9 or not digits.isdigit():
        raise ValueError("archiveDownloadPassword must start with nine digits")
    if len(letters) != 9 or not (letters.isalpha() and letters.isupper()):
        raise ValueError("archiveDownloadPassword must end with nine capital letters")
    return digits, letters


def code_sheet(code_word):
    """The two scraps' half-lines: the code word as two lines of sixteen,
    the first eight characters of each line on the left scrap and the last
    eight on the right."""
    if len(code_word) != 32:
        raise ValueError("the code word is written as two lines of sixteen, "
                         "so it must be 32 characters long (got %d)" % len(code_word))
    lines = code_word[:16], code_word[16:]
    return {"left": [line[:8] for line in lines], "right": [line[8:] for line in lines]}


# ---------------------------------------------------------------------------
# Exact solver

def count_solutions(grid, limit=2):
    """Solve an 81-cell grid (0 = blank). Returns (count, first solution),
    counting no further than `limit`; (0, None) for contradictory givens."""
    cells = list(grid)
    rows, cols, boxes = [0] * 9, [0] * 9, [0] * 9
    for i, v in enumerate(cells):
        if v:
            bit = 1 << v
            if (rows[ROW[i]] | cols[COL[i]] | boxes[BOX[i]]) & bit:
                return 0, None
            rows[ROW[i]] |= bit
            cols[COL[i]] |= bit
            boxes[BOX[i]] |= bit
    blanks = [i for i, v in enumerate(cells) if not v]
    found = []

    def search(n_left):
        if n_left == 0:
            found.append(list(cells))
            return len(found) >= limit
        # Fill the blank with the fewest candidates first.
        best, best_mask, best_n = -1, 0, 10
        for i in blanks:
            if cells[i]:
                continue
            mask = ALL & ~(rows[ROW[i]] | cols[COL[i]] | boxes[BOX[i]])
            n = bin(mask).count("1")
            if n < best_n:
                best, best_mask, best_n = i, mask, n
                if n <= 1:
                    break
        if best_n == 0:
            return False
        r, c, b = ROW[best], COL[best], BOX[best]
        while best_mask:
            bit = best_mask & -best_mask
            best_mask ^= bit
            cells[best] = BITS[bit]
            rows[r] |= bit
            cols[c] |= bit
            boxes[b] |= bit
            done = search(n_left - 1)
            rows[r] ^= bit
            cols[c] ^= bit
            boxes[b] ^= bit
            cells[best] = 0
            if done:
                return True
        return False

    search(len(blanks))
    return len(found), (found[0] if found else None)


def random_full_grid(rng):
    """A uniformly shuffled search for a complete valid grid."""
    cells = [0] * 81

    def fill(i):
        if i == 81:
            return True
        used = {cells[j] for j in PEERS[i]}
        options = [d for d in range(1, 10) if d not in used]
        rng.shuffle(options)
        for d in options:
            cells[i] = d
            if fill(i + 1):
                return True
        cells[i] = 0
        return False

    fill(0)
    return cells


# ---------------------------------------------------------------------------
# Solving by hand: the steps a player takes with a pencil

def solve_by_hand(grid):
    """Fill the grid with naked singles (a cell with one candidate left) and
    hidden singles (a digit with one place left in a row, column or box)
    until stuck. Returns the filled grid, or None if these steps alone do not
    finish it: the puzzle then needs guessing or harder techniques."""
    cells = list(grid)
    cand = [0] * 81
    for i in range(81):
        if not cells[i]:
            mask = ALL
            for j in PEERS[i]:
                if cells[j]:
                    mask &= ~(1 << cells[j])
            cand[i] = mask

    def place(i, d):
        cells[i] = d
        cand[i] = 0
        for j in PEERS[i]:
            cand[j] &= ~(1 << d)

    progress = True
    while progress:
        progress = False
        for i in range(81):
            if not cells[i] and cand[i] in BITS:
                place(i, BITS[cand[i]])
                progress = True
        for unit in UNITS:
            for d in range(1, 10):
                bit = 1 << d
                spots = [i for i in unit if cand[i] & bit]
                if len(spots) == 1:
                    place(spots[0], d)
                    progress = True
        if any(not cells[i] and not cand[i] for i in range(81)):
            return None
    return cells if all(cells) else None


# ---------------------------------------------------------------------------
# Building the puzzle

def pick_letter_cells(full, digits):
    """One cell per row, row r holding digits[r] in the solution; None unless
    the cells fall in nine different columns and no box holds more than two."""
    cells = [r * 9 + full[r * 9:r * 9 + 9].index(d) for r, d in enumerate(digits)]
    if len({COL[i] for i in cells}) != 9:
        return None
    if max(sum(BOX[i] == b for i in cells) for b in range(9)) > 2:
        return None
    return cells


def carve(full, keep_blank, rng):
    """Take givens away from `full` in a random order while the puzzle stays
    unique and solvable by hand; `keep_blank` cells are never givens."""
    grid = list(full)
    for i in keep_blank:
        grid[i] = 0
    if count_solutions(grid)[0] != 1 or solve_by_hand(grid) is None:
        return None
    order = [i for i in range(81) if grid[i]]
    rng.shuffle(order)
    for i in order:
        if sum(1 for v in grid if v) <= GIVENS_TARGET:
            break
        saved, grid[i] = grid[i], 0
        if solve_by_hand(grid) is None or count_solutions(grid)[0] != 1:
            grid[i] = saved
    return grid


def build(settings, seed=SEED):
    answers = settings["answers"]
    clear_digits, letters = split_download_password(answers["archiveDownloadPassword"])
    under_letters = [int(ch) for ch in encode_digits(clear_digits)]

    rng = random.Random(seed)
    for _ in range(100000):
        full = random_full_grid(rng)
        cells = pick_letter_cells(full, under_letters)
        if cells is None:
            continue
        grid = carve(full, cells, rng)
        if grid is None:
            continue
        givens = sum(1 for v in grid if v)
        if GIVENS_RANGE[0] <= givens <= GIVENS_RANGE[1]:
            break
    else:
        raise SystemExit("no puzzle found; try another seed")

    def rows_of(g):
        return ["".join(str(v) if v else "." for v in g[r * 9:r * 9 + 9]) for r in range(9)]

    return {
        "sudoku": {
            "givens": rows_of(grid),
            "solution": rows_of(full),
        },
        "letterGrid": {
            "cells": [{"row": ROW[i], "col": COL[i], "letter": ch}
                      for i, ch in zip(cells, letters)],
        },
        "secretArchive": {
            "ciphertext": encode_digits(answers["archiveSecretPassword"]),
        },
        "codeSheet": code_sheet(answers["codeWord"]),
    }


def render_json(data):
    """Indented JSON with each letter cell on one line, for easy reading."""
    cells = data["letterGrid"]["cells"]
    marker = "@@CELLS@@"
    text = json.dumps(dict(data, letterGrid=dict(data["letterGrid"], cells=marker)),
                      indent=2, ensure_ascii=False)
    lines = ",\n".join("      " + json.dumps(c, ensure_ascii=False) for c in cells)
    return text.replace('"%s"' % marker, "[\n" + lines + "\n    ]") + "\n"


def main():
    data = build(load_settings())
    with open(OUTPUT, "w", encoding="utf-8") as f:
        f.write(render_json(data))
    givens = sum(ch != "." for row in data["sudoku"]["givens"] for ch in row)
    print("wrote %s (%d givens)" % (os.path.relpath(OUTPUT, REPO), givens))
    for row in data["sudoku"]["givens"]:
        print("  " + row)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
