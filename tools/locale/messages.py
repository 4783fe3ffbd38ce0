#!/usr/bin/python3
"""The page in other languages: its texts in a gettext catalogue, and translated copies of src/.

    messages.py extract SRC_DIR POT_FILE
        writes the template: every text a player reads, with where it stands
    messages.py tree LANGUAGE SRC_DIR OUT_DIR
        writes OUT_DIR as a copy of SRC_DIR in LANGUAGE, ready for the page assembler
    messages.py check SRC_DIR
        fails if the template is not what extract writes, or a catalogue misses a text

The Simplified Chinese sources are the messages: a text's msgid is the text as the source
holds it. A language is one file in src/locale: LANGUAGE.po, written by translators, or, for
Traditional Chinese, made by OpenCC from the sources (see traditional.py). A translated copy
keeps every file's shape; only the texts change, comments are left out, and a picture in a
pictures/LANGUAGE/ folder takes the place of the one of the same name above it.
"""

import filecmp
import json
import os
import shutil
import sys

import polib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import native  # noqa: E402
import texts as page_texts  # noqa: E402
import traditional  # noqa: E402

SOURCE_LANGUAGE = "zh-Hans"
# Every language the game speaks, with what an installed copy of its edition is called.
LANGUAGES = {"zh-Hans": "DuskvaneOS", "zh-Hant": "DuskvaneOS 繁體中文", "en": "DuskvaneOS English"}


class CatalogueError(Exception):
    pass


def text_files(src):
    """The files that hold texts, relative to src: every file page.json lists, the markup
    they include, page.json itself and the web app's manifest."""
    with open(os.path.join(src, "page.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    files = ["page.json"]
    for key in ("markup", "style", "script"):
        files += manifest[key]
    web_app = manifest.get("webApp", {})
    for key in ("manifest", "worker"):
        if key in web_app:
            files.append(web_app[key])
    for root, _, names in os.walk(src):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), src)
            if rel.endswith(".html") and rel not in files:
                files.append(rel)
    return sorted(set(files))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def texts_in(src):
    """(file, Text) for every text of the sources, in file and source order."""
    found = []
    for rel in text_files(src):
        source = read(os.path.join(src, rel))
        if rel.endswith(".css"):
            cleaned = page_texts.rewrite(source, [], None, page_texts.comments_of(rel, source))
            if page_texts.has_chinese(cleaned):
                raise CatalogueError(rel + ": Chinese in a style sheet outside a comment; put the text in markup")
        for t in page_texts.texts_of(rel, source):
            found.append((rel, t))
    return found


def kind_note(rel, message):
    if rel.endswith(".html") and "<" in message:
        return "Markup: keep every tag as it is; <wbr /> and <br /> are only line-break hints."
    if "${" in message:
        return "Keep every ${...} as it is."
    return None


def template_of(src):
    pot = polib.POFile(wrapwidth=0)
    pot.metadata = {
        "Project-Id-Version": "DuskvaneOS",
        "MIME-Version": "1.0",
        "Content-Type": "text/plain; charset=UTF-8",
        "Content-Transfer-Encoding": "8bit",
    }
    entries = {}
    for rel, t in texts_in(src):
        entry = entries.get(t.message)
        if entry is None:
            entry = polib.POEntry(msgid=t.message, msgstr="")
            note = kind_note(rel, t.message)
            if note:
                entry.comment = note
            entries[t.message] = entry
            pot.append(entry)
        # Files only, as xgettext --add-location=file writes them: a line number would
        # change the template at every edit above a text.
        if ("src/" + rel, "") not in entry.occurrences:
            entry.occurrences.append(("src/" + rel, ""))
    # The native programs' texts after the page's, in the same catalogue (see native.py):
    # src/ is the template's root, and the repository holding it is native.py's.
    for found in native.native_messages(os.path.dirname(os.path.abspath(src))):
        entry = entries.get(found.msgid)
        if entry is None:
            entries[found.msgid] = found
            pot.append(found)
        else:
            entry.occurrences += [o for o in found.occurrences if o not in entry.occurrences]
    return pot


def catalogue_path(src, language):
    return os.path.join(src, "locale", language + ".po")


def translations(src, language):
    """msgid -> translation for LANGUAGE, every text of the sources covered."""
    messages = [e.msgid for e in template_of(src)]
    if language == "zh-Hant":
        table = traditional.convert_all(messages, os.path.join(src, "locale"))
    else:
        path = catalogue_path(src, language)
        if not os.path.exists(path):
            raise CatalogueError("no catalogue " + path)
        table = native.catalogue(os.path.join(src, "locale"), language)
    missing = [m for m in messages if m not in table]
    if missing:
        raise CatalogueError(
            "%s: %d texts have no translation, first: %r" % (language, len(missing), missing[0][:80])
        )
    for m in messages:
        check_translation(language, m, table[m])
    return table


def check_translation(language, message, translation):
    if page_texts.markup_tags(message) != page_texts.markup_tags(translation):
        raise CatalogueError("%s: the translation of %r does not keep its tags" % (language, message[:60]))
    if page_texts.placeholders(message) != page_texts.placeholders(translation):
        raise CatalogueError("%s: the translation of %r does not keep its ${...}" % (language, message[:60]))
    if language == "en" and page_texts.has_chinese(translation):
        raise CatalogueError("en: the translation of %r still holds Chinese: %r" % (message[:60], translation[:60]))


def copy_if_changed(a, b):
    if os.path.exists(b) and filecmp.cmp(a, b, shallow=False):
        return
    os.makedirs(os.path.dirname(b), exist_ok=True)
    shutil.copyfile(a, b)


def write_if_changed(path, text):
    if os.path.exists(path) and read(path) == text:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def make_tree(language, src, out):
    table = translations(src, language)
    with_texts = set(text_files(src))
    wanted = set()
    for root, dirs, names in os.walk(src):
        rel_root = os.path.relpath(root, src)
        if rel_root == "locale":
            dirs[:] = []
            continue
        # Pictures for one language replace the default ones; other languages' are left out.
        parts = rel_root.split(os.sep)
        if len(parts) >= 2 and parts[-2] == "pictures" and parts[-1] in LANGUAGES:
            continue
        for name in names:
            rel = os.path.normpath(os.path.join(rel_root, name))
            source = os.path.join(src, rel)
            target = os.path.join(out, rel)
            wanted.add(rel)
            if os.path.basename(os.path.dirname(rel)) == "pictures":
                own = os.path.join(os.path.dirname(source), language, name)
                if os.path.exists(own):
                    source = own
            if rel in with_texts:
                text = read(source)
                found = page_texts.texts_of(rel, text)
                result = page_texts.rewrite(text, found, lambda t: table[t.message], page_texts.comments_of(rel, text))
                if rel == "page.json":
                    manifest = json.loads(result)
                    manifest["language"] = language
                    result = json.dumps(manifest, ensure_ascii=False, indent=2) + "\n"
                elif rel.endswith(".webmanifest"):
                    # Each edition installs as an app of its own, named in its language.
                    manifest = json.loads(result)
                    manifest["lang"] = language
                    manifest["name"] = LANGUAGES[language]
                    result = json.dumps(manifest, ensure_ascii=False, indent=2) + "\n"
                write_if_changed(target, result)
            else:
                copy_if_changed(source, target)
    # Files no longer in the sources leave the copy too.
    for root, _, names in os.walk(out):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), out)
            if rel not in wanted:
                os.remove(os.path.join(root, name))
    # The table beside the copy, for tests that find the game's texts in this language.
    write_if_changed(
        os.path.join(os.path.dirname(os.path.abspath(out)), "messages.json"),
        json.dumps(table, ensure_ascii=False, indent=0, sort_keys=True) + "\n",
    )
    if language != SOURCE_LANGUAGE:
        leftover = [(rel, t.message) for rel, t in texts_in(out)]
        if language == "en" and leftover:
            raise CatalogueError("en: Chinese left in %s: %r" % leftover[0])
        if language == "zh-Hant":
            traditional.check_converted(
                {repr(m[:60]): m for _, m in leftover}, os.path.join(src, "locale"), "the converted page"
            )


def check(src):
    pot_path = os.path.join(src, "locale", "messages.pot")
    fresh = template_of(src)
    if not os.path.exists(pot_path) or read(pot_path) != str(fresh) + "\n":
        raise CatalogueError("src/locale/messages.pot is not up to date: run tools/locale/messages.py extract")
    for language in LANGUAGES:
        if language != SOURCE_LANGUAGE:
            translations(src, language)


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "extract":
            write_if_changed(argv[3], str(template_of(argv[2])) + "\n")
        elif len(argv) == 5 and argv[1] == "tree":
            if argv[2] not in LANGUAGES or argv[2] == SOURCE_LANGUAGE:
                raise CatalogueError("no such language to translate into: " + argv[2])
            make_tree(argv[2], argv[3], argv[4])
        elif len(argv) == 3 and argv[1] == "check":
            check(argv[2])
        else:
            sys.exit(__doc__)
    except (CatalogueError, ValueError, traditional.ConversionError) as e:
        sys.exit("messages.py: " + str(e))


if __name__ == "__main__":
    main(sys.argv)
