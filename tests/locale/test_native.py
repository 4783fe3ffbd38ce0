#!/usr/bin/python3
"""The native programs' texts: the generator of their table refuses a catalogue that lacks a
text or changes one's printf conversions, and writes the menu entries in every language."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(REPO, "tools", "locale", "native.py")
sys.path.insert(0, os.path.join(REPO, "tools", "locale"))
import native  # noqa: E402


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(textwrap.dedent(text))


def po(entries):
    """A catalogue of (msgid, msgstr) pairs, written the way polib reads it."""
    lines = ['msgid ""', 'msgstr "Content-Type: text/plain; charset=UTF-8\\n"', ""]
    for msgid, msgstr in entries:
        lines += ["msgid " + native.cpp_string(msgid), "msgstr " + native.cpp_string(msgstr), ""]
    return "\n".join(lines)


class NativeTexts(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.repo = self.scratch.name
        write(
            os.path.join(self.repo, "relay", "reader", "window.cpp"),
            """\
            void show() {
              label(tr("收件箱"));
              // TRANSLATORS: the folder.
              error(format(tr("无法打开邮件文件夹 %s：%s"), folder, why));
              count(format(tr("%zu 封新邮件"), n));
            }
            """,
        )
        self.locale = os.path.join(self.repo, "src", "locale")

    def tearDown(self):
        self.scratch.cleanup()

    def generate(self):
        return subprocess.run(
            [sys.executable, TOOL, "table", self.repo, os.path.join(self.repo, "table.cpp")],
            capture_output=True,
            text=True,
        )

    def test_a_text_without_english_fails_the_generator_naming_it(self):
        write(os.path.join(self.locale, "en.po"), po([("收件箱", "Inbox"), ("%zu 封新邮件", "%zu new mails")]))
        done = self.generate()
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("无法打开邮件文件夹 %s：%s", done.stderr)
        self.assertNotIn("收件箱", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.repo, "table.cpp")))

    def test_english_comes_from_the_catalogue(self):
        write(
            os.path.join(self.locale, "en.po"),
            po([("收件箱", "Inbox"), ("无法打开邮件文件夹 %s：%s", "Cannot open the mail folder %s: %s"),
                ("%zu 封新邮件", "%zu new mails")]),
        )
        done = self.generate()
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.repo, "table.cpp"), encoding="utf-8") as f:
            table = f.read()
        self.assertIn('{"收件箱",\n     "收件箱",\n     "Inbox"}', table)
        self.assertIn('"%zu new mails"', table)
        self.assertIn("kNativeTextCount = 3;", table)

    def test_a_translation_keeps_the_printf_conversions_of_its_text(self):
        message = "无法打开邮件文件夹 %s：%s（%d）"
        good = ["Cannot open %s: %s (%d)", "%2$s (%3$d): cannot open %1$s", "Cannot open %s: %s (%d), 100%%"]
        bad = ["Cannot open %s (%d)", "Cannot open %s: %d (%s)", "Cannot open %s: %s (%ld)", "Cannot open %s: %s (%d) %s"]
        for translation in good:
            with self.subTest(translation=translation):
                self.assertEqual(native.conversions(translation), native.conversions(message))
        for translation in bad:
            with self.subTest(translation=translation):
                write(os.path.join(self.locale, "en.po"), po([(message, translation)]))
                with self.assertRaises(native.NativeTextError) as caught:
                    native.translations(self.repo, [message])
                self.assertIn("printf conversions", str(caught.exception))

    def test_english_with_chinese_left_in_it_fails(self):
        write(os.path.join(self.locale, "en.po"), po([("收件箱", "Inbox 收件箱")]))
        with self.assertRaises(native.NativeTextError) as caught:
            native.translations(self.repo, ["收件箱"])
        self.assertIn("still holds Chinese", str(caught.exception))

    def test_a_menu_entry_is_written_in_every_language_from_its_source(self):
        source = os.path.join(self.repo, "host", "desktop", "x.desktop.in")
        write(
            source,
            """\
            # the source
            [Desktop Entry]
            Name=DuskvaneOS 邮件
            Comment=阅读邮件
            Exec=duskvaneos-mail
            Keywords=邮件;收件箱;mail;
            """,
        )
        write(
            os.path.join(self.locale, "en.po"),
            po([("DuskvaneOS 邮件", "DuskvaneOS Mail"), ("阅读邮件", "Read mails"), ("邮件;收件箱;mail;", "mail;inbox;")]),
        )
        entry = native.desktop_entry(self.repo, source).splitlines()
        self.assertEqual(
            entry[1:],
            [
                "[Desktop Entry]",
                "Name=DuskvaneOS Mail",
                "Name[zh_CN]=DuskvaneOS 邮件",
                "Name[zh_TW]=DuskvaneOS 郵件",
                "Name[zh_HK]=DuskvaneOS 郵件",
                "Comment=Read mails",
                "Comment[zh_CN]=阅读邮件",
                "Comment[zh_TW]=閱讀郵件",
                "Comment[zh_HK]=閱讀郵件",
                "Exec=duskvaneos-mail",
                "Keywords=mail;inbox;",
                "Keywords[zh_CN]=邮件;收件箱;mail;",
                "Keywords[zh_TW]=郵件;收件箱;mail;",
                "Keywords[zh_HK]=郵件;收件箱;mail;",
            ],
        )
        # The source holds the Simplified texts only: a localised key there would drift.
        write(source, "[Desktop Entry]\nName=DuskvaneOS\nComment[zh_TW]=閱讀郵件\n")
        with self.assertRaises(native.NativeTextError):
            native.desktop_entry(self.repo, source)
        # A menu entry's text is found for the template with the C++ ones.
        write(source, "[Desktop Entry]\nName=DuskvaneOS\nComment=阅读邮件\n")
        found = {e.msgid: e.occurrences for e in native.native_messages(self.repo)}
        self.assertEqual(found["阅读邮件"], [("host/desktop/x.desktop.in", "")])
        self.assertNotIn("DuskvaneOS", found)
        self.assertEqual(found["收件箱"], [("relay/reader/window.cpp", "")])


if __name__ == "__main__":
    unittest.main()
