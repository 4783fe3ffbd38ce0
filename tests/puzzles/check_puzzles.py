#!/usr/bin/python3
"""Check that the clues the player sees give the answers in settings.json.

Every answer is worked out here from the clue data in config/puzzle-data.json
and the committed pictures, the way a player would, and compared with
config/settings.json:

* shudu.IMG has exactly one solution (found by this script's own solver),
  and it is the stored one;
* the nine letters of CHARACTERS.IMG spell the tail of the DOWNLOAD.ZIP
  password, and the solution digits under them, decoded, give its digits;
* the ciphertext on the end-of-the-internet page decodes to the c2VjcmV0.ZIP
  password, and the company history names the level that gives the offset;
* the messenger account comes from the websites: the handle on the
  end-of-the-internet page and the dog site's footer, the birthday from the
  company's founding date, the breed from the dog site's own dog;
* the pictures are drawn from that data and from the code word's halves, and
  put their ink in the cells the data names;
* an answer changed in the settings without new clues makes these checks
  fail.

Run with the system interpreter (needs python3-pil, python3-numpy and
fonts-dejavu-extra):

    /usr/bin/python3 tests/puzzles/check_puzzles.py

Exits non-zero if any check fails.
"""

import copy
import html
import json
import os
import re
import sys
import traceback

sys.dont_write_bytecode = True

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tools", "puzzles"))
import draw_puzzles  # noqa: E402
import make_puzzle_data  # noqa: E402

SETTINGS = os.path.join(REPO, "config", "settings.json")
DATA = os.path.join(REPO, "config", "puzzle-data.json")
PICTURES = os.path.join(REPO, "src", "desktop", "pictures")
WEBSITES = os.path.join(REPO, "src", "browser")

# The decoder takes this from every digit: the level of the first terminal.
DECODER_SHIFT = 4

# Sizes the page shows the pictures at.
PICTURE_SIZES = {
    "shudu": (256, 256),
    "characters": (256, 256),
    "paper-left": (343, 258),
    "paper-right": (385, 258),
}


def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def decode(text):
    """What the player's decoder makes of a string of digits."""
    return "".join(str((int(ch) - DECODER_SHIFT) % 10) for ch in text)


def parse_grid(rows):
    """Nine strings of nine characters into a 9x9 list; 0 for a blank."""
    assert len(rows) == 9 and all(len(r) == 9 for r in rows), "a grid is nine rows of nine"
    assert all(ch in ".123456789" for r in rows for ch in r), "a grid holds digits 1-9 and '.'"
    return [[0 if ch == "." else int(ch) for ch in r] for r in rows]


def solutions(grid, limit=2):
    """Every solution of the grid, up to `limit`, by plain backtracking:
    written apart from the generator's solver so that one cannot hide a
    fault of the other."""
    grid = [row[:] for row in grid]
    found = []

    def options(r, c):
        used = set(grid[r]) | {grid[i][c] for i in range(9)}
        br, bc = r - r % 3, c - c % 3
        used |= {grid[i][j] for i in range(br, br + 3) for j in range(bc, bc + 3)}
        return [d for d in range(1, 10) if d not in used]

    def search():
        best = None
        for r in range(9):
            for c in range(9):
                if grid[r][c] == 0:
                    opts = options(r, c)
                    if best is None or len(opts) < len(best[2]):
                        best = (r, c, opts)
        if best is None:
            found.append([row[:] for row in grid])
            return len(found) >= limit
        r, c, opts = best
        for d in opts:
            grid[r][c] = d
            if search():
                return True
        grid[r][c] = 0
        return False

    for r in range(9):
        for c in range(9):
            d = grid[r][c]
            if d:
                grid[r][c] = 0
                if d not in options(r, c):
                    return []
                grid[r][c] = d
    search()
    return found


def is_complete_sudoku(grid):
    units = [list(r) for r in grid]
    units += [[grid[r][c] for r in range(9)] for c in range(9)]
    units += [[grid[br + i][bc + j] for i in range(3) for j in range(3)]
              for br in (0, 3, 6) for bc in (0, 3, 6)]
    return all(sorted(u) == list(range(1, 10)) for u in units)


# ---------------------------------------------------------------------------
# The answers as a player finds them. Each returns a list of problems.

def download_password_problems(settings, data):
    """Lay the letters over the solved sudoku, read in reading order."""
    password = settings["answers"]["archiveDownloadPassword"]
    givens = parse_grid(data["sudoku"]["givens"])
    found = solutions(givens)
    if len(found) != 1:
        return ["the sudoku has %s solutions" % (len(found) if found else "no")]
    solved = found[0]
    cells = data["letterGrid"]["cells"]
    order = sorted(cells, key=lambda c: (c["row"], c["col"]))
    digits = "".join(str(solved[c["row"]][c["col"]]) for c in order)
    letters = "".join(c["letter"] for c in order)
    problems = []
    if decode(digits) != password[:9]:
        problems.append("digits under the letters %s decode to %s, the password starts %s"
                        % (digits, decode(digits), password[:9]))
    if letters != password[9:]:
        problems.append("the letters spell %s, the password ends %s" % (letters, password[9:]))
    return problems


def secret_password_problems(settings, data):
    cipher = data["secretArchive"]["ciphertext"]
    want = settings["answers"]["archiveSecretPassword"]
    if decode(cipher) != want:
        return ["ciphertext %s decodes to %s, the c2VjcmV0.ZIP password is %s"
                % (cipher, decode(cipher), want)]
    return []


def committed_picture(name):
    return Image.open(os.path.join(PICTURES, name + ".png"))


def picture_problems(settings, data, names=tuple(PICTURE_SIZES)):
    """Draw the pictures afresh and compare them pixel for pixel with the
    committed ones."""
    fresh = {
        "shudu": lambda: draw_puzzles.draw_sudoku(data),
        "characters": lambda: draw_puzzles.draw_characters(data),
        "paper-left": lambda: draw_puzzles.draw_scrap(data["codeSheet"], "left"),
        "paper-right": lambda: draw_puzzles.draw_scrap(data["codeSheet"], "right"),
    }
    problems = []
    for name in names:
        drawn, kept = fresh[name](), committed_picture(name)
        if (drawn.mode, drawn.size, drawn.tobytes()) != (kept.mode, kept.size, kept.tobytes()):
            problems.append("%s.png differs from what the clue data draws; "
                            "run tools/puzzles/draw_puzzles.py" % name)
    return problems


# ---------------------------------------------------------------------------
# Checks

CHECKS = []


def check(fn):
    CHECKS.append(fn)
    return fn


@check
def sudoku_has_one_solution_and_it_is_the_stored_one(settings, data):
    givens = parse_grid(data["sudoku"]["givens"])
    stored = parse_grid(data["sudoku"]["solution"])
    assert is_complete_sudoku(stored), "the stored solution is not a valid sudoku"
    for r in range(9):
        for c in range(9):
            assert givens[r][c] in (0, stored[r][c]), \
                "given %d at row %d col %d disagrees with the solution" % (givens[r][c], r, c)
    found = solutions(givens)
    assert len(found) == 1, "the givens allow %d solutions (want exactly one)" % len(found)
    assert found[0] == stored, "the givens solve to a grid other than the stored solution"
    count = sum(1 for row in givens for d in row if d)
    assert 17 <= count <= 40, "%d givens: not a fair puzzle to solve by hand" % count


@check
def letter_cells_are_nine_blank_cells_listed_in_reading_order(settings, data):
    cells = data["letterGrid"]["cells"]
    givens = parse_grid(data["sudoku"]["givens"])
    assert len(cells) == 9, "the letter grid holds %d letters, not nine" % len(cells)
    keys = [(c["row"], c["col"]) for c in cells]
    assert all(0 <= r < 9 and 0 <= c < 9 for r, c in keys), "a letter cell is off the grid"
    assert keys == sorted(set(keys)), "letter cells repeat or are not listed in reading order"
    for c in cells:
        assert len(c["letter"]) == 1 and "A" <= c["letter"] <= "Z", \
            "letter %r is not one capital" % c["letter"]
        assert givens[c["row"]][c["col"]] == 0, \
            "letter %s sits on a given at row %d col %d" % (c["letter"], c["row"], c["col"])


@check
def letters_over_the_solved_sudoku_give_the_download_password(settings, data):
    problems = download_password_problems(settings, data)
    assert not problems, "; ".join(problems)


@check
def ciphertext_decodes_to_the_secret_archive_password(settings, data):
    problems = secret_password_problems(settings, data)
    assert not problems, "; ".join(problems)


def website_text(name):
    """The text a player reads on one website: its markup without tags."""
    with open(os.path.join(WEBSITES, name, name + ".html"), encoding="utf-8") as f:
        markup = f.read()
    return re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]*>", " ", markup)))


def cipher_clue_problems(settings, data):
    """The ciphertext stands on the end-of-the-internet page, and the company
    history says where the first terminal was found: the decoder's offset."""
    problems = []
    if data["secretArchive"]["ciphertext"] not in website_text("endofinternet"):
        problems.append("the end-of-the-internet page does not show the ciphertext")
    history = website_text("company")
    if not re.search(r"Level %d\D[^。]*终端|终端[^。]*Level %d\D" % (DECODER_SHIFT, DECODER_SHIFT), history):
        problems.append("the company history does not place the first terminal in Level %d" % DECODER_SHIFT)
    return problems


def messenger_account_problems(settings):
    """Handle and password as a player pieces them together from the sites."""
    answers = settings["answers"]
    handle, password = answers["messengerHandle"], answers["messengerPassword"]
    problems = []
    graffiti, dogs, company = website_text("endofinternet"), website_text("dogs"), website_text("company")
    for where, text in (("end-of-the-internet page", graffiti), ("dog site", dogs)):
        if handle not in text:
            problems.append("the %s does not name the handle %s" % (where, handle))
    if "http://brw.dogintroduce.dusk" not in graffiti:
        problems.append("the graffiti does not give the dog site's address")
    founded = re.search(r"1975 ?年 ?(\d{1,2}) ?月 ?(\d{1,2}) ?日", company)
    breed = re.search(r"灵缇犬 ([A-Za-z]+)", dogs)
    if not founded:
        problems.append("the company page gives no founding date in 1975")
    if not breed:
        problems.append("the dog site prints no English name beside 灵缇犬")
    if founded and breed:
        worked_out = "%02d%02d%s" % (int(founded.group(1)), int(founded.group(2)), breed.group(1).lower())
        if worked_out != password:
            problems.append("the sites give the password %s, the settings %s" % (worked_out, password))
    return problems


@check
def ciphertext_and_its_offset_are_on_the_websites(settings, data):
    problems = cipher_clue_problems(settings, data)
    assert not problems, "; ".join(problems)


@check
def the_websites_give_the_messenger_account(settings, data):
    problems = messenger_account_problems(settings)
    assert not problems, "; ".join(problems)


@check
def puzzle_data_is_what_the_generator_makes_from_the_settings(settings, data):
    with open(DATA, encoding="utf-8") as f:
        committed = f.read()
    made = make_puzzle_data.render_json(make_puzzle_data.build(settings))
    assert made == committed, \
        "config/puzzle-data.json is stale; run tools/puzzles/make_puzzle_data.py"


@check
def pictures_have_the_shown_sizes_and_are_drawn_from_the_data(settings, data):
    for name, size in PICTURE_SIZES.items():
        img = committed_picture(name)
        assert (img.mode, img.size) == ("RGBA", size), \
            "%s.png is %s %dx%d, the page shows RGBA %dx%d" % ((name, img.mode) + img.size + size)
    problems = picture_problems(settings, data)
    assert not problems, "; ".join(problems)


def cell_ink(img, row, col, inset):
    """Opacity inside one cell of the shared 9x9 grid, `inset` pixels in
    from the cell's edges."""
    a = np.asarray(img.getchannel("A"), dtype=np.uint8)
    cell = 256 / 9.0
    y0, y1 = int(row * cell + inset), int((row + 1) * cell - inset)
    x0, x1 = int(col * cell + inset), int((col + 1) * cell - inset)
    return a[y0:y1, x0:x1]


@check
def pictures_put_ink_in_the_cells_the_data_names(settings, data):
    givens = parse_grid(data["sudoku"]["givens"])
    letters = {(c["row"], c["col"]) for c in data["letterGrid"]["cells"]}
    sudoku, grid = committed_picture("shudu"), committed_picture("characters")
    for r in range(9):
        for c in range(9):
            # The middle of each cell, clear of the hand-drawn lines.
            digit = (cell_ink(sudoku, r, c, 6) > 96).sum()
            if givens[r][c]:
                assert digit > 15, "shudu.png: the given at row %d col %d is not drawn" % (r, c)
            else:
                assert digit == 0, "shudu.png: ink in blank cell row %d col %d" % (r, c)
            letter = (cell_ink(grid, r, c, 0) > 0).sum()
            if (r, c) in letters:
                assert letter > 40, "characters.png: no letter at row %d col %d" % (r, c)
    # Outside the letter cells the letter grid is see-through.
    a = np.asarray(grid.getchannel("A")).copy()
    cell = 256 / 9.0
    for r, c in letters:
        a[int(r * cell):int((r + 1) * cell) + 1, int(c * cell):int((c + 1) * cell) + 1] = 0
    assert not a.any(), "characters.png has ink outside the letter cells"


def code_word_problems(settings, data):
    """The scraps, laid side by side and read top line first, must spell the
    code word."""
    word = settings["answers"]["codeWord"]
    left = draw_puzzles.scrap_text(data["codeSheet"], "left")
    right = draw_puzzles.scrap_text(data["codeSheet"], "right")
    problems = []
    if not all(len(h) == 8 for h in left + right):
        problems.append("each scrap shows eight characters a line")
    if left[0] + right[0] + left[1] + right[1] != word:
        problems.append("the scraps, side by side, read %s; the code word is %s"
                        % (left[0] + right[0] + left[1] + right[1], word))
    return problems


@check
def scraps_show_the_code_word_halves(settings, data):
    problems = code_word_problems(settings, data)
    assert not problems, "; ".join(problems)


@check
def an_answer_changed_without_new_clues_fails(settings, data):
    """Each answer in the settings is held by its clues: change one, keep
    the clues, and the matching check must object."""
    answers = settings["answers"]
    word = answers["codeWord"]

    def swap(text, i):
        """`text` with characters i and i + 1 exchanged."""
        return text[:i] + text[i + 1] + text[i] + text[i + 2:]

    cases = [
        ("download digits", "archiveDownloadPassword", swap(answers["archiveDownloadPassword"], 4),
         lambda s: download_password_problems(s, data)),
        ("download letters", "archiveDownloadPassword", swap(answers["archiveDownloadPassword"], 15),
         lambda s: download_password_problems(s, data)),
        ("secret password", "archiveSecretPassword", swap(answers["archiveSecretPassword"], 0),
         lambda s: secret_password_problems(s, data)),
        ("messenger password", "messengerPassword", swap(answers["messengerPassword"], 2),
         messenger_account_problems),
        ("messenger handle", "messengerHandle", answers["messengerHandle"] + "x",
         messenger_account_problems),
        ("code word, left scrap", "codeWord", swap(word, 16),
         lambda s: code_word_problems(s, data)),
        ("code word, right scrap", "codeWord", swap(word, 8),
         lambda s: code_word_problems(s, data)),
    ]
    for label, key, value, problems in cases:
        assert value != answers[key], "%s: the mutation changed nothing" % label
        changed = copy.deepcopy(settings)
        changed["answers"][key] = value
        assert problems(changed), "%s: %s=%r still passes with the old clues" % (label, key, value)


@check
def a_character_without_strokes_fails_loudly(settings, data):
    sheet = data["codeSheet"]
    for bad in ("0", "%"):
        first = sheet["left"][0]
        try:
            draw_puzzles.draw_scrap(dict(sheet, left=[bad + first[1:]] + sheet["left"][1:]), "left")
        except ValueError as e:
            assert repr(bad) in str(e), "the error does not name %r: %s" % (bad, e)
        else:
            raise AssertionError("a code word with %r drew without complaint" % bad)


@check
def the_readme_gives_no_answer_away(settings, data):
    """A player reads the README to install and play: no answer may be in it,
    nor the two halves of the code word as the scraps show them."""
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        readme = f.read().lower()
    secrets = list(settings["answers"].values())
    secrets += data["codeSheet"]["left"] + data["codeSheet"]["right"]
    given_away = [s for s in secrets if s.lower() in readme]
    assert not given_away, "README.md spells out %s" % ", ".join(given_away)


def main():
    settings, data = load_json(SETTINGS), load_json(DATA)
    passed = failed = 0
    for fn in CHECKS:
        name = fn.__name__.replace("_", " ")
        try:
            fn(settings, data)
        except AssertionError as e:
            failed += 1
            print("FAIL %s: %s" % (name, e))
        except Exception:  # a crash is a failure too, with its traceback
            failed += 1
            print("FAIL %s: crashed\n%s" % (name, traceback.format_exc()))
        else:
            passed += 1
            print("ok   %s" % name)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
