#!/usr/bin/python3
"""The relay's mail templates in Traditional Chinese, as the build makes them with
tools/locale/mail_templates.py."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "locale"))
import traditional  # noqa: E402

CONVERTER = os.path.join(ROOT, "tools", "locale", "mail_templates.py")
TEMPLATES = os.path.join(ROOT, "relay", "templates")
LOCALE = os.path.join(ROOT, "src", "locale")
PLACEHOLDER = re.compile(r"\{\{[^{}]*\}\}")

# What a mail tells the player to look for on a screen of the page, as the page writes it:
# converted on its own, as the page's text is, it must read the same in the converted mail.
CLUES = {
    "scenario-1.txt": ["验证码"],
    "scenario-2.txt": ["计算器"],
    "scenario-3.txt": ["金毛巡回犬", "下载", "系统", "压缩包", "解码器", "姓名", "称谓", "邮箱"],
}


def convert(source_dir, locale_dir, out_dir):
    return subprocess.run(
        [sys.executable, CONVERTER, source_dir, locale_dir, out_dir], capture_output=True, text=True, encoding="utf-8"
    )


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


class TraditionalMailTemplates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        out = os.path.join(cls.scratch.name, "zh-Hant")
        done = convert(TEMPLATES, LOCALE, out)
        if done.returncode != 0:
            raise AssertionError("the converter failed: " + done.stderr)
        names = sorted(n for n in os.listdir(TEMPLATES) if n.endswith(".txt"))
        cls.pairs = {n: (read(os.path.join(TEMPLATES, n)), read(os.path.join(out, n))) for n in names}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_each_template_becomes_a_traditional_mail_of_the_same_shape(self):
        self.assertEqual(len(self.pairs), 4)
        _, _, allow = traditional.read_rules(LOCALE)
        for name, (simplified, converted) in self.pairs.items():
            with self.subTest(name):
                self.assertNotEqual(converted, simplified)
                self.assertTrue(converted.startswith("Subject: "))
                self.assertEqual(converted.count("\n"), simplified.count("\n"))
                self.assertEqual(PLACEHOLDER.findall(converted), PLACEHOLDER.findall(simplified))
                characters = {c for c in converted if "\u3400" <= c <= "\u9fff"}
                self.assertEqual(sorted(traditional.simplified_only(characters) - allow), [])

    def test_every_clue_reads_as_the_converted_page_names_it(self):
        for name, clues in CLUES.items():
            simplified, converted = self.pairs[name]
            for clue in clues:
                with self.subTest(name=name, clue=clue):
                    self.assertIn(clue, simplified)
                    self.assertIn(traditional.convert_all([clue], LOCALE)[clue], converted)

    def test_the_converter_writes_nothing_it_cannot_vouch_for(self):
        cases = [
            # A rule kept for the page that leaves a Simplified word in a mail.
            ("keep\t软件\n", "Subject: 软件\n\n{{date}}\n", "Simplified characters 软"),
            # A rule that reaches into a placeholder.
            ("render\t{{date}}\t{{日期}}\n", "Subject: 日期\n\n{{date}}\n", "placeholders"),
        ]
        for rules, template, refusal in cases:
            with self.subTest(refusal), tempfile.TemporaryDirectory() as scratch:
                source, locale, out = (os.path.join(scratch, d) for d in ("templates", "locale", "out"))
                os.makedirs(source)
                os.makedirs(locale)
                with open(os.path.join(source, "scenario-1.txt"), "w", encoding="utf-8") as f:
                    f.write(template)
                with open(os.path.join(locale, "zh-Hant.txt"), "w", encoding="utf-8") as f:
                    f.write(rules)
                done = convert(source, locale, out)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(refusal, done.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
