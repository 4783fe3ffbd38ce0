#!/usr/bin/python3
"""The relay's mail templates in Traditional Chinese, made from the Simplified ones by OpenCC.

    mail_templates.py SOURCE_DIR LOCALE_DIR OUT_DIR

Converts every SOURCE_DIR/*.txt (relay/templates) into OUT_DIR, each template as a whole
so that OpenCC sees its sentences as the player reads them, under the rules of
LOCALE_DIR/zh-Hant.txt that the page is converted with (see traditional.py). Fails, writing
nothing, when a template would lose its "Subject: " line or one of its {{placeholders}}, or
would keep a character only Simplified Chinese writes.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import traditional  # noqa: E402

SUBJECT = "Subject: "
PLACEHOLDER = re.compile(r"\{\{[^{}]*\}\}")


def read_templates(source_dir):
    """name -> text of every template in source_dir, the language folders beside them left out."""
    templates = {}
    for name in sorted(os.listdir(source_dir)):
        path = os.path.join(source_dir, name)
        if name.endswith(".txt") and os.path.isfile(path):
            with open(path, encoding="utf-8", newline="") as f:
                templates[name] = f.read()
    if not templates:
        raise traditional.ConversionError("no templates in " + source_dir)
    return templates


def check(name, simplified, converted):
    """Raises if the converted template is not the same mail's shape as the Simplified one."""
    if not converted.startswith(SUBJECT):
        raise traditional.ConversionError("%s: the converted template lost its %r line" % (name, SUBJECT))
    if sorted(PLACEHOLDER.findall(simplified)) != sorted(PLACEHOLDER.findall(converted)):
        raise traditional.ConversionError(
            "%s: the converted template has the placeholders %s, the Simplified one %s"
            % (name, sorted(set(PLACEHOLDER.findall(converted))), sorted(set(PLACEHOLDER.findall(simplified))))
        )


def convert(source_dir, locale_dir):
    """name -> Traditional text of every template, checked."""
    templates = read_templates(source_dir)
    table = traditional.convert_all(list(templates.values()), locale_dir)
    converted = {name: table[text] for name, text in templates.items()}
    for name, text in templates.items():
        check(name, text, converted[name])
    traditional.check_converted(converted, locale_dir, "the converted mail templates")
    return converted


def write(out_dir, converted):
    os.makedirs(out_dir, exist_ok=True)
    for name, text in converted.items():
        with open(os.path.join(out_dir, name), "w", encoding="utf-8", newline="") as f:
            f.write(text)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    try:
        write(argv[3], convert(argv[1], argv[2]))
    except (traditional.ConversionError, OSError) as e:
        sys.exit("mail_templates.py: " + str(e))


if __name__ == "__main__":
    main(sys.argv)
