"""Traditional Chinese with Taiwan's wording, made from the Simplified texts by OpenCC (s2twp).

src/locale/zh-Hant.txt holds what the converter must not decide alone, one rule a line:

    keep    TEXT                  TEXT stays as it is (a name, a term of the fiction)
    render  SIMPLIFIED  TRADITIONAL   SIMPLIFIED becomes TRADITIONAL wherever it stands
    allow   CHARACTERS            characters the Traditional page may hold although OpenCC
                                  would change each of them on its own

Fields are separated by tabs; a "#" line is a comment. Rules apply to the longest texts first.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import programs  # noqa: E402

OPENCC = "opencc"
OPENCC_DATA = "/usr/share/opencc"
NEWLINE = "\ue000"
FIRST_TOKEN = 0xE100


class ConversionError(Exception):
    pass


def read_rules(locale_dir):
    keep, render, allow = [], [], set()
    path = os.path.join(locale_dir, "zh-Hant.txt")
    if not os.path.exists(path):
        return keep, render, allow
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = [x for x in line.split("\t") if x != ""]
            if fields[0] == "keep" and len(fields) == 2:
                keep.append(fields[1])
            elif fields[0] == "render" and len(fields) == 3:
                render.append((fields[1], fields[2]))
            elif fields[0] == "allow" and len(fields) == 2:
                allow |= set(fields[1])
            else:
                raise ConversionError("%s:%d: cannot read the rule %r" % (path, number, line))
    return keep, render, allow


def run_opencc(lines, config):
    out = programs.run([OPENCC, "-c", config], "opencc", ConversionError, input="\n".join(lines) + "\n").split("\n")
    if out and out[-1] == "":
        out.pop()
    if len(out) != len(lines):
        raise ConversionError("opencc returned %d lines for %d" % (len(out), len(lines)))
    return out


def convert_all(messages, locale_dir):
    """msgid -> Traditional text for every message."""
    keep, render, _ = read_rules(locale_dir)
    rules = [(text, text) for text in keep] + render
    rules.sort(key=lambda rule: -len(rule[0]))
    tokens = {}
    lines = []
    for message in messages:
        if NEWLINE in message or any(FIRST_TOKEN <= ord(c) < FIRST_TOKEN + 0x100 for c in message):
            raise ConversionError("a text holds a private-use character: %r" % message[:40])
        line = message.replace("\n", NEWLINE)
        for i, (simplified, traditional) in enumerate(rules):
            token = chr(FIRST_TOKEN + i)
            if simplified in line:
                line = line.replace(simplified, token)
                tokens[token] = traditional
        lines.append(line)
    converted = run_opencc(lines, "s2twp.json")
    table = {}
    for message, line in zip(messages, converted):
        for token, traditional in tokens.items():
            line = line.replace(token, traditional)
        table[message] = line.replace(NEWLINE, "\n")
    return table


def _opencc_table(name, scratch):
    """One of OpenCC's dictionaries as {key: [candidates]}."""
    text = os.path.join(scratch, name + ".txt")
    programs.run(
        ["opencc_dict", "-i", os.path.join(OPENCC_DATA, name + ".ocd2"), "-o", text, "-f", "ocd2", "-t", "text"],
        "opencc",
        ConversionError,
    )
    table = {}
    with open(text, encoding="utf-8") as f:
        for line in f:
            key, _, candidates = line.rstrip("\n").partition("\t")
            table[key] = candidates.split(" ")
    return table


def simplified_only(characters):
    """The characters that are Simplified forms only: OpenCC's character table turns each
    into other characters, and neither they nor Taiwan's forms of them are the character
    itself (干 may stay 干, 床 is Taiwan's form of 牀, 们 must become 們)."""
    with tempfile.TemporaryDirectory() as scratch:
        st = _opencc_table("STCharacters", scratch)
        tw = _opencc_table("TWVariants", scratch)
    only = set()
    for c in characters:
        if c not in st:
            continue
        forms = set(st[c])
        forms |= {v for x in st[c] for v in tw.get(x, [])}
        if c not in forms:
            only.add(c)
    return only


def check_converted(texts, locale_dir, what):
    """Fails if the converted `texts` (name -> text) hold a character only Simplified Chinese
    writes that the rules do not allow, naming the characters and the first text with one."""
    _, _, allow = read_rules(locale_dir)
    characters = {c for text in texts.values() for c in text if "\u3400" <= c <= "\u9fff"}
    wrong = sorted(simplified_only(characters) - allow)
    if wrong:
        where = next(name for name, text in texts.items() if any(c in text for c in wrong))
        raise ConversionError(
            "zh-Hant: Simplified characters %s in %s (first in %s); add a render or allow rule to %s"
            % ("".join(wrong), what, where, os.path.join(locale_dir, "zh-Hant.txt"))
        )
