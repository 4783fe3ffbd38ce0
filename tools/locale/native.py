#!/usr/bin/python3
"""The native programs' texts (the game's window, the mail reader, the mail notices, the
menu entries) in every language of the game.

    native.py table REPO_ROOT OUT_CPP
        writes the C++ table of every tr() text of host/ and relay/ with its Traditional
        Chinese and English (see host/core/native_texts.hpp)
    native.py desktop REPO_ROOT SOURCE OUT
        writes a menu entry from its source in host/desktop

A text is written in the sources in Simplified Chinese: as tr("…") in C++, or as a Name,
GenericName, Comment or Keywords value of a menu entry's source (host/desktop/*.desktop.in).
That text is its msgid in the game's one catalogue, beside the page's texts: messages.py
puts these in src/locale/messages.pot too. English comes from src/locale/en.po, Traditional
Chinese from OpenCC (traditional.py). A text without English, with Chinese in its English,
or whose translation changes its printf conversions fails, naming the text.
"""

import glob
import os
import re
import sys

import polib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import programs  # noqa: E402
import texts as page_texts  # noqa: E402
import traditional  # noqa: E402

SOURCE_FOLDERS = ("host", "relay")
SOURCE_ENDINGS = (".cpp", ".hpp", ".c", ".h")
DESKTOP_SOURCES = "host/desktop/*.desktop.in"
DESKTOP_KEYS = ("Name", "GenericName", "Comment", "Keywords")
# Where each language goes in a menu entry: English unlocalised, the Traditional text for
# both Taiwan and Hong Kong.
DESKTOP_LOCALES = (("zh_CN", "zh-Hans"), ("zh_TW", "zh-Hant"), ("zh_HK", "zh-Hant"))


class NativeTextError(Exception):
    pass


def _sources(repo_root):
    found = []
    for folder in SOURCE_FOLDERS:
        for root, _, names in os.walk(os.path.join(repo_root, folder)):
            for name in names:
                if name.endswith(SOURCE_ENDINGS):
                    found.append(os.path.relpath(os.path.join(root, name), repo_root))
    return sorted(found)


def _desktop_sources(repo_root):
    return sorted(os.path.relpath(p, repo_root) for p in glob.glob(os.path.join(repo_root, DESKTOP_SOURCES)))


def _xgettext(repo_root, files, options):
    if not files:
        return []
    printed = programs.run(
        ["xgettext", "--from-code=UTF-8", "--add-location=file", "--force-po", "--no-wrap", "-o", "-"] + options + files,
        "gettext",
        NativeTextError,
        cwd=repo_root,
    )
    return list(polib.pofile(printed))


def native_messages(repo_root):
    """Every native text as a template entry: msgid, where it stands (relative to the
    repository), the translators' comment and flags xgettext found."""
    entries = {}
    found = _xgettext(
        repo_root, _sources(repo_root), ["--language=C++", "-k", "--keyword=tr", "--add-comments=TRANSLATORS:"]
    )
    for entry in _xgettext(repo_root, _desktop_sources(repo_root), ["--language=Desktop"]):
        # A menu entry's text in Latin letters only (the name DuskvaneOS) is the same in
        # every language.
        if page_texts.has_chinese(entry.msgid):
            if entry.msgid.endswith(";"):
                entry.comment = "Search words for the desktop's menu, each ending in \";\"."
            found.append(entry)
    ordered = []
    for entry in found:
        known = entries.get(entry.msgid)
        if known is None:
            fresh = polib.POEntry(msgid=entry.msgid, msgstr="", occurrences=list(entry.occurrences))
            fresh.comment = entry.comment
            fresh.flags = list(entry.flags)
            entries[entry.msgid] = fresh
            ordered.append(fresh)
        else:
            for occurrence in entry.occurrences:
                if occurrence not in known.occurrences:
                    known.occurrences.append(occurrence)
            known.flags += [f for f in entry.flags if f not in known.flags]
    return ordered


def catalogue(locale_dir, language):
    """msgid -> translation: src/locale/LANGUAGE.po."""
    paths = [os.path.join(locale_dir, language + ".po")]
    table = {}
    for path in paths:
        if not os.path.exists(path):
            continue
        for e in polib.pofile(path):
            if e.msgstr and not e.obsolete and "fuzzy" not in e.flags and not e.msgctxt:
                table.setdefault(e.msgid, e.msgstr)
    return table


_CONVERSION = re.compile(r"%(?:(\d+)\$)?[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?(hh|h|ll|l|j|z|t|L)?([diouxXeEfFgGaAcsp%])")


def conversions(pattern):
    """What a printf pattern takes, as {argument number: conversion}, "%%" left out."""
    taken = {}
    following = 0
    for m in _CONVERSION.finditer(pattern):
        if m.group(3) == "%":
            continue
        if m.group(1):
            number = int(m.group(1))
        else:
            following += 1
            number = following
        kind = (m.group(2) or "") + ("d" if m.group(3) == "i" else m.group(3))
        taken[number] = kind
    return taken


def translations(repo_root, messages=None):
    """{"zh-Hant": {msgid: text}, "en": {msgid: text}} for every native text, checked."""
    locale_dir = os.path.join(repo_root, "src", "locale")
    if messages is None:
        messages = [e.msgid for e in native_messages(repo_root)]
    english = catalogue(locale_dir, "en")
    missing = [m for m in messages if m not in english]
    if missing:
        raise NativeTextError(
            "en: %d native texts have no translation in src/locale/en.po: %s"
            % (len(missing), "; ".join(repr(m) for m in missing))
        )
    hant = traditional.convert_all(messages, locale_dir)
    for m in messages:
        if page_texts.has_chinese(english[m]):
            raise NativeTextError("en: the translation of %r still holds Chinese: %r" % (m, english[m]))
        for language, table in (("en", english), ("zh-Hant", hant)):
            if conversions(table[m]) != conversions(m):
                raise NativeTextError(
                    "%s: the translation of %r does not keep its printf conversions: %r" % (language, m, table[m])
                )
    traditional.check_converted({repr(hant[m][:60]): hant[m] for m in messages}, locale_dir, "the native texts")
    return {"zh-Hant": hant, "en": {m: english[m] for m in messages}}


def cpp_string(text):
    out = []
    for c in text:
        if c in '\\"':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20:
            out.append("\\%03o" % ord(c))
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def table_source(messages, table):
    lines = [
        "// Written by tools/locale/native.py from the tr() texts of host/ and relay/ and the",
        "// catalogues in src/locale; edit those, never this.",
        '#include "core/native_texts.hpp"',
        "",
        "namespace duskvane {",
        "",
        "const NativeText kNativeTexts[] = {",
    ]
    # In strcmp's order, which is the order of the UTF-8 bytes.
    for m in sorted(messages, key=lambda m: m.encode("utf-8")):
        lines.append("    {%s,\n     %s,\n     %s}," % (cpp_string(m), cpp_string(table["zh-Hant"][m]), cpp_string(table["en"][m])))
    if not messages:
        lines.append('    {"", "", ""},')
    lines += [
        "};",
        "const std::size_t kNativeTextCount = %d;" % len(messages),
        "",
        "}  // namespace duskvane",
        "",
    ]
    return "\n".join(lines)


def write(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def write_table(repo_root, out):
    messages = [e.msgid for e in native_messages(repo_root)]
    write(out, table_source(messages, translations(repo_root, messages)))


def desktop_entry(repo_root, source_path):
    """The menu entry from its source: each text holding Chinese in English, then as written
    for zh_CN and converted for zh_TW and zh_HK; every other line as it is."""
    with open(source_path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    texts = []
    for line in lines:
        key, equals, value = line.partition("=")
        if not equals or line.startswith("#"):
            continue
        if "[" in key:
            raise NativeTextError(
                "%s: %s: the source holds the Simplified Chinese texts only; the others are written from the catalogue"
                % (source_path, key)
            )
        if key in DESKTOP_KEYS and page_texts.has_chinese(value):
            texts.append(value)
    table = translations(repo_root, texts)
    table["zh-Hans"] = {t: t for t in texts}
    name = os.path.basename(source_path)
    out = ["# Written by tools/locale/native.py from host/desktop/%s; edit that, never this." % name]
    for line in lines:
        if line.startswith("#"):
            continue
        key, equals, value = line.partition("=")
        if not equals or value not in table["en"] or key not in DESKTOP_KEYS:
            out.append(line)
            continue
        out.append("%s=%s" % (key, table["en"][value]))
        for locale, language in DESKTOP_LOCALES:
            out.append("%s[%s]=%s" % (key, locale, table[language][value]))
    return "\n".join(out) + "\n"


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "table":
            write_table(argv[2], argv[3])
        elif len(argv) == 5 and argv[1] == "desktop":
            write(argv[4], desktop_entry(argv[2], argv[3]))
        else:
            sys.exit(__doc__)
    except (NativeTextError, traditional.ConversionError) as e:
        sys.exit("native.py: " + str(e))


if __name__ == "__main__":
    main(sys.argv)
