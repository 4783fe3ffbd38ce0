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
* the website clues hold in every edition of the page (Simplified Chinese
  from src/, the others from the build's translated copies), read with the
  words of that edition's language;
* every language's mail 2 sets the calculator expression on a line of its
  own under its label, and mail 3 names the dog entry that hands out
  DOWNLOAD.ZIP, clicks and seconds as the page counts them, and the recipe;
* the pictures are drawn from that data and from the code word's halves, and
  put their ink in the cells the data names;
* an answer changed in the settings without new clues makes these checks
  fail.

Run with the system interpreter (needs python3-pil, python3-numpy and
fonts-dejavu-extra), after a build, naming the build folder (or setting
DUSKVANE_BUILD_DIR; build/ of the repository by default):

    /usr/bin/python3 tests/puzzles/check_puzzles.py build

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

# The editions of the page, the build's mail templates and its translated copies of src/.
LANGUAGES = ("zh-Hans", "zh-Hant", "en")
BUILD_DIR = os.path.abspath(
    sys.argv[1] if len(sys.argv) > 1 else os.environ.get("DUSKVANE_BUILD_DIR", os.path.join(REPO, "build")))


def sources_of(language):
    """The source tree the edition of `language` is assembled from."""
    if language == "zh-Hans":
        return os.path.join(REPO, "src")
    return os.path.join(BUILD_DIR, "locale", language, "src")


def templates_of(language):
    """The folder of the relay's mail templates in `language`: the Simplified ones as
    written, the English ones written beside them, the Traditional ones converted by the
    build."""
    return {
        "zh-Hans": os.path.join(REPO, "relay", "templates"),
        "zh-Hant": os.path.join(BUILD_DIR, "relay", "templates", "zh-Hant"),
        "en": os.path.join(REPO, "relay", "templates", "en"),
    }[language]


MONTHS = ("January February March April May June July August September October November December").split()
ENGLISH_MONTH = r"(?P<month>%s)" % "|".join(MONTHS)
CHINESE_NUMBER = "[一二两兩三四五六七八九十0-9]+"

# The words a reader of each language looks for: a clue is the paragraph that holds all
# of a tuple's words; patterns read a value with named groups.
WORDS = {
    "zh-Hans": {
        "blog": ("博客",),
        "hacker": ("c2VjcmV0", "解码器", "第几层"),
        # The history's discovery, and the words the level must come before.
        "first_terminal": ("终端", "发现"),
        "founded": r"1975 ?年 ?(?P<month>\d{1,2}) ?月 ?(?P<day>\d{1,2}) ?日",
        "aside": ("维护者", "生日"),
        "date": r"(?P<month>\d{1,2}) ?月 ?(?P<day>\d{1,2}) ?日",
        "own_dog": ("我自己养的狗",),
        "habit": ("密码", "生日", "四位数字", "小写"),
        "diagnostic": r"诊断代码：",
        "entry": r"找到“(?P<entry>[^”]+)”那一条",
        "clicks": r"在(?P<seconds>%s)秒钟?之内，连续点击它(?P<clicks>%s)次" % (CHINESE_NUMBER, CHINESE_NUMBER),
        "recipe": ("从左到右", "解码器", "先写解码后的九个数字", "再写那九个字母"),
    },
    "zh-Hant": {
        "blog": ("部落格",),
        "hacker": ("c2VjcmV0", "解碼器", "第幾層"),
        "first_terminal": ("終端", "發現"),
        "founded": r"1975 ?年 ?(?P<month>\d{1,2}) ?月 ?(?P<day>\d{1,2}) ?日",
        "aside": ("維護者", "生日"),
        "date": r"(?P<month>\d{1,2}) ?月 ?(?P<day>\d{1,2}) ?日",
        "own_dog": ("我自己養的狗",),
        "habit": ("密碼", "生日", "四位數字", "小寫"),
        # OpenCC writes 代码 as 程式碼 and 点击 as 點選 unless the rules keep the older
        # words: a reader takes either, and either kind of quotes.
        "diagnostic": r"診斷(?:程式碼|代碼)：",
        "entry": r"找到[「“](?P<entry>[^」”]+)[」”]那一條",
        "clicks": r"在(?P<seconds>%s)秒鐘?之內，連續點(?:選|擊)它(?P<clicks>%s)次" % (CHINESE_NUMBER, CHINESE_NUMBER),
        "recipe": ("從左到右", "解碼器", "先寫解碼後的九個數字", "再寫那九個字母"),
    },
    "en": {
        "blog": ("blog",),
        "hacker": ("c2VjcmV0", "decoder", "which level"),
        "first_terminal": ("found a terminal", "still worked"),
        "founded": ENGLISH_MONTH + r" (?P<day>\d{1,2}), 1975",
        "aside": ("maintainer", "birthday"),
        "date": ENGLISH_MONTH + r" (?P<day>\d{1,2})",
        "own_dog": ("my own dog",),
        "habit": ("password", "birthday", "four digits", "lower case"),
        "diagnostic": r"Diagnostic code:",
        "entry": r'Find the entry "(?P<entry>[^"]+)"',
        "clicks": r"Click it (?P<clicks>\w+) times in a row, within (?P<seconds>\w+) seconds",
        "recipe": ("left to right", "decoder", "first the nine decoded digits", "then the nine letters"),
    },
}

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


class MissingEdition(Exception):
    pass


def read_text(path, what):
    if not os.path.exists(path):
        raise MissingEdition("no %s at %s: build the project first (cmake --build %s)"
                             % (what, path, BUILD_DIR))
    with open(path, encoding="utf-8") as f:
        return f.read()


def shown_text(markup):
    """What a player reads of a piece of markup: its text, spaces collapsed."""
    return re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]*>", " ", markup))).strip()


def website_markup(language, name):
    path = os.path.join(sources_of(language), "browser", name, name + ".html")
    return read_text(path, "%s edition of the website %s" % (language, name))


def website_text(language, name):
    """The text a player reads on one website: its markup without tags."""
    return shown_text(website_markup(language, name))


def website_paragraphs(language, name):
    """The website's text as a player meets it, one paragraph (or block) at a time."""
    blocks = re.split(r"</?(?:p|div|h\d|li)\b[^>]*>|<br\s*/?>", website_markup(language, name))
    return [t for t in (shown_text(b) for b in blocks) if t]


def paragraph_with(paragraphs, words):
    return next((p for p in paragraphs if all(w in p for w in words)), None)


def cipher_clue_problems(settings, data, language):
    """The ciphertext stands in the hacker's graffiti with its riddle, and the company
    history says where the first terminal was found: the decoder's offset."""
    words = WORDS[language]
    problems = []
    cipher = data["secretArchive"]["ciphertext"]
    graffiti = paragraph_with(website_paragraphs(language, "endofinternet"), words["hacker"])
    if graffiti is None:
        problems.append("no graffiti on the end-of-the-internet page with %s" % ", ".join(words["hacker"]))
    elif cipher not in graffiti:
        problems.append("the hacker's graffiti does not show the ciphertext %s" % cipher)
    history = paragraph_with(website_paragraphs(language, "company"), words["first_terminal"])
    if history is None:
        problems.append("the company history has no paragraph with %s" % ", ".join(words["first_terminal"]))
    else:
        # The level named last before the terminal is the one it was found on.
        levels = re.findall(r"Level (\d+)", history[:history.index(words["first_terminal"][0])])
        if not levels or int(levels[-1]) != DECODER_SHIFT:
            problems.append("the company history places the first terminal in Level %s, the decoder "
                            "shifts by %d" % (levels[-1] if levels else "none", DECODER_SHIFT))
    return problems


def month_day(match):
    month = match.group("month")
    return (int(month) if month.isdigit() else MONTHS.index(month) + 1), int(match.group("day"))


def messenger_account_problems(settings, language):
    """Handle and password as a player pieces them together from the sites."""
    words = WORDS[language]
    answers = settings["answers"]
    handle, password = answers["messengerHandle"], answers["messengerPassword"]
    problems = []
    blog = paragraph_with(website_paragraphs(language, "endofinternet"), words["blog"])
    if blog is None:
        return ["no graffiti about the blog (a paragraph with %s)" % ", ".join(words["blog"])]
    for what, text in (("graffiti about the blog", blog), ("dog site", website_text(language, "dogs"))):
        if handle not in text:
            problems.append("the %s does not name the handle %s" % (what, handle))
    if "http://brw.dogintroduce.dusk" not in blog:
        problems.append("the graffiti does not give the dog site's address")
    company = website_paragraphs(language, "company")
    founded = next((m for m in (re.search(words["founded"], p) for p in company) if m), None)
    aside = paragraph_with(company, words["aside"])
    aside_date = re.search(words["date"], aside) if aside else None
    dogs = website_paragraphs(language, "dogs")
    own = paragraph_with(dogs, words["own_dog"])
    breed = re.search(r"[A-Z][a-z]+(?: [A-Z][a-z]+)*", own) if own else None
    if not founded:
        problems.append("the company page gives no founding date in 1975")
    if not aside_date:
        problems.append("the company page has no maintainer's birthday (%s)" % ", ".join(words["aside"]))
    elif founded and month_day(aside_date) != month_day(founded):
        problems.append("the maintainer's birthday %s is not the founding day %s"
                        % (aside_date.group(0), founded.group(0)))
    if not breed:
        problems.append("the dog site prints no English breed name in the author's own dog's entry")
    if not paragraph_with(dogs, words["habit"]):
        problems.append("the dog site does not tell the password habit (%s)" % ", ".join(words["habit"]))
    if founded and breed:
        worked_out = "%02d%02d%s" % (month_day(founded) + (breed.group(0).lower(),))
        if worked_out != password:
            problems.append("the sites give the password %s, the settings %s" % (worked_out, password))
    return problems


def each_edition(problems_of):
    """The problems of every edition, each named by its language."""
    found = []
    for language in LANGUAGES:
        found += ["%s: %s" % (language, p) for p in problems_of(language)]
    return found


@check
def ciphertext_and_its_offset_are_on_the_websites(settings, data):
    problems = each_edition(lambda language: cipher_clue_problems(settings, data, language))
    assert not problems, "; ".join(problems)


@check
def the_websites_give_the_messenger_account(settings, data):
    problems = each_edition(lambda language: messenger_account_problems(settings, language))
    assert not problems, "; ".join(problems)


def mail_template(language, scenario):
    path = os.path.join(templates_of(language), "scenario-%d.txt" % scenario)
    return read_text(path, "%s template of mail %d" % (language, scenario))


def number_in(language, word):
    """A number as a mail writes it: digits, English words, or Chinese up to 99."""
    if word.isdigit():
        return int(word)
    if language == "en":
        names = "zero one two three four five six seven eight nine ten eleven twelve".split()
        return names.index(word.lower()) if word.lower() in names else None
    digits = {c: i for i, c in enumerate("零一二三四五六七八九")}
    digits.update({"两": 2, "兩": 2})
    tens, _, ones = word.rpartition("十")
    if "十" not in word:
        return digits.get(word)
    return (digits.get(tens, 0) if tens else 1) * 10 + (digits.get(ones, 0) if ones else 0)


def dog_site_trigger(language):
    """The dog entry whose clicks hand out DOWNLOAD.ZIP on the site of `language`, and the
    clicks and seconds the page's counter asks for: the first click opens the window, each
    later one counts, and the one after the threshold downloads."""
    entry = re.search(r'onclick="downloadzip2\(\)"[\s\S]*?<span class="dogname">([^<]*)</span>',
                      website_markup(language, "dogs"))
    script = read_text(os.path.join(sources_of(language), "desktop", "downloads.js"), "the downloads script")
    counter = re.search(r"function downloadzip2\(\)[\s\S]*?\},\s*(\d+)\);[\s\S]*?tempclick >= (\d+)", script)
    if not entry or not counter:
        raise AssertionError("%s: the dog site's hidden download is not where this check looks" % language)
    return shown_text(entry.group(1)), int(counter.group(2)) + 2, int(counter.group(1)) / 1000


def mail_problems(settings, language):
    """Mail 2 sets the calculator expression on a line of its own under its label; mail 3
    names the dog entry, the clicks and seconds and the recipe for DOWNLOAD.ZIP."""
    words = WORDS[language]
    problems = []
    failure = mail_template(language, 2)
    label_then_expression = r"^[ \t]*%s[ \t]*\n[ \t]*\{\{expression\}\}[ \t]*$" % words["diagnostic"]
    if not re.search(label_then_expression, failure, re.M):
        problems.append("mail 2 does not set {{expression}} alone on the line under %s" % words["diagnostic"])
    letter = mail_template(language, 3)
    entry, clicks, seconds = dog_site_trigger(language)
    named = re.search(words["entry"], letter)
    rule = re.search(words["clicks"], letter)
    if not named:
        problems.append("mail 3 names no dog entry (%s)" % words["entry"])
    elif named.group("entry") != entry:
        problems.append("mail 3 names the entry %s, the dog site hands DOWNLOAD.ZIP out at %s"
                        % (named.group("entry"), entry))
    if not rule:
        problems.append("mail 3 gives no click rule (%s)" % words["clicks"])
    elif [number_in(language, rule.group(n)) for n in ("clicks", "seconds")] != [clicks, seconds]:
        problems.append("mail 3 asks for %s clicks in %s seconds, the page counts %d in %g"
                        % (rule.group("clicks"), rule.group("seconds"), clicks, seconds))
    missing = [w for w in words["recipe"] + ("CHARACTERS.IMG", "shudu.IMG", "DOWNLOAD.ZIP", "c2VjcmV0.ZIP",
                                             "http://brw.dogintroduce.dusk") if w not in letter]
    if missing:
        problems.append("mail 3's recipe lacks %s" % ", ".join(missing))
    return problems


@check
def every_language_mails_the_expression_and_the_recipe(settings, data):
    problems = each_edition(lambda language: mail_problems(settings, language))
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
         lambda s: each_edition(lambda language: messenger_account_problems(s, language))),
        ("messenger handle", "messengerHandle", answers["messengerHandle"] + "x",
         lambda s: each_edition(lambda language: messenger_account_problems(s, language))),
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
        except (AssertionError, MissingEdition) as e:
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
