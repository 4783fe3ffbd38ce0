#!/usr/bin/python3
"""The finder of the page's texts, the translated copies and the Traditional converter."""

import os
import sys
import tempfile
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tools", "locale"))
import messages  # noqa: E402
import texts  # noqa: E402
import traditional  # noqa: E402


def found(path, source):
    return [t.message for t in texts.texts_of(path, source)]


class FindingTexts(unittest.TestCase):
    def test_every_source_comes_back_unchanged_when_each_text_is_its_own_translation(self):
        src = os.path.join(REPO, "src")
        for rel in messages.text_files(src):
            with open(os.path.join(src, rel), encoding="utf-8") as f:
                source = f.read()
            again = texts.rewrite(source, texts.texts_of(rel, source), lambda t: t.message)
            self.assertEqual(source, again, rel)

    def test_what_counts_as_one_text(self):
        cases = [
            # a sentence with inline elements and line-break hints is one text
            ("a.html", '<p>安装过程<wbr />预计<b>10</b>分钟，<span class="n">DVNM</span>。</p>',
             ['安装过程<wbr />预计<b>10</b>分钟，<span class="n">DVNM</span>。']),
            # block elements part texts; spaces around a text stay outside it
            ("a.html", "<div>\n  第一段\n  <div>第二段</div>\n</div>", ["第一段", "第二段"]),
            # elements around the words stay outside; one the words open goes in whole
            ("a.html", '<span class="t"><span>安装 <span class="n">X</span></span></span>',
             ['安装 <span class="n">X</span>']),
            ("a.html", '<p><b>注意</b>：文字</p>', ['<b>注意</b>：文字']),
            # attributes: plain ones whole, a handler's strings one by one; English is no text
            ("a.html", '<button aria-label="关闭" onclick="warn(\'没有权限。\', 2)">OK</button>',
             ["关闭", "没有权限。"]),
            ("a.html", "<!-- 注释 --><p>Setup</p>", []),
            # script: strings and templates, never comments, never untranslated('…')
            ("a.js", "// 注释\nconst a = '等待' + n + \"秒\"; /* 注释 */ const b = `第${n}页`;",
             ["等待", "秒", "第${n}页"]),
            ("a.js", "const n = untranslated('繁體中文'); const r = /“/g; const s = '\\'引号\\'';", ["'引号'"]),
            ("a.json", '{"description": "一台\\"电脑\\"", "name": "DuskvaneOS"}', ['一台"电脑"']),
        ]
        for path, source, expected in cases:
            with self.subTest(source=source):
                self.assertEqual(found(path, source), expected)

    def test_a_translation_is_written_back_in_the_source_form(self):
        source = "warn('没有权限。'); const t = `共${n}个`;"
        out = texts.rewrite(source, texts.texts_of("a.js", source), lambda t: {"没有权限。": "It's locked.", "共${n}个": "`${n}` in all"}[t.message])
        self.assertEqual(out, "warn('It\\'s locked.'); const t = `\\`${n}\\` in all`;")
        markup = '<p title="提示">你好</p>'
        out = texts.rewrite(markup, texts.texts_of("a.html", markup), lambda t: {"提示": 'A "hint"', "你好": "Hello"}[t.message])
        self.assertEqual(out, '<p title="A &quot;hint&quot;">Hello</p>')

    def test_unreadable_sources_fail_naming_the_line(self):
        for path, source in [("a.js", "x = '未完"), ("a.js", "/* 未完"), ("a.html", "<p>文</p><!-- 注释")]:
            with self.subTest(source=source), self.assertRaises(ValueError) as caught:
                texts.texts_of(path, source)
            self.assertIn("line", str(caught.exception))


class CheckingTranslations(unittest.TestCase):
    def test_a_translation_keeps_tags_and_placeholders_and_leaves_no_chinese(self):
        good = [("<b>注意</b>：关闭<wbr />窗口", "<b>Note:</b> close the window"), ("第${n}页", "Page ${n}")]
        for message, translation in good:
            messages.check_translation("en", message, translation)
        bad = [
            ('<span class="n">名</span>', "<span>Name</span>"),
            ("第${n}页", "Page ${m}"),
            ("关闭", "Close 窗口"),
        ]
        for message, translation in bad:
            with self.subTest(translation=translation), self.assertRaises(messages.CatalogueError):
                messages.check_translation("en", message, translation)


class Traditional(unittest.TestCase):
    def test_rules_keep_and_render_texts_and_the_rest_is_converted(self):
        with tempfile.TemporaryDirectory() as locale:
            with open(os.path.join(locale, "zh-Hant.txt"), "w", encoding="utf-8") as f:
                f.write("# a name\nkeep\t后室软件\nrender\t“\t「\nrender\t”\t」\n")
            table = traditional.convert_all(["后室软件的“软件”\n第二行", "鼠标"], locale)
        self.assertEqual(table["后室软件的“软件”\n第二行"], "后室软件的「軟體」\n第二行")
        self.assertEqual(table["鼠标"], "滑鼠")

    def test_only_simplified_forms_are_found(self):
        # 们 has only 們; 干, 里 and 床 are also Traditional characters (干涉, 公里, Taiwan's 床).
        self.assertEqual(traditional.simplified_only(set("们干里床們")), {"们"})

    def test_a_rule_file_line_that_cannot_be_read_fails_naming_it(self):
        with tempfile.TemporaryDirectory() as locale:
            with open(os.path.join(locale, "zh-Hant.txt"), "w", encoding="utf-8") as f:
                f.write("render\t只有一个\n")
            with self.assertRaises(traditional.ConversionError) as caught:
                traditional.convert_all(["文字"], locale)
        self.assertIn("zh-Hant.txt:1", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
