"""Finding the texts a player reads in the page's sources, and putting others in their place.

A text is a span of a source file holding Chinese: in markup, a run of words and inline
elements between block elements (the unit a translator reads as one sentence or paragraph)
and every attribute value that holds Chinese (handlers' script strings on their own); in
script, a string or template literal; in JSON, a string value. Comments are never texts.

Every finder returns Text records in source order, with the text as a translator sees it
(`message`) and how to write a translation back into the source (`encode`).
"""

import json
import re
from dataclasses import dataclass
from typing import Callable, List

# Chinese as the page writes it: CJK ideographs, CJK punctuation, full-width forms.
CJK = re.compile(r"[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]")

# Elements that flow inside a sentence: a run of text goes on through them.
INLINE = {
    "a", "abbr", "b", "bdi", "br", "code", "em", "i", "kbd", "mark", "q", "s", "small",
    "span", "strong", "sub", "sup", "time", "u", "wbr",
}
VOID = {"br", "wbr", "img", "input", "hr", "meta", "link", "source"}


@dataclass
class Text:
    start: int
    end: int
    message: str
    encode: Callable[[str], str]
    line: int = 0


def has_chinese(s):
    return CJK.search(s) is not None


def _line_of(source, offset):
    return source.count("\n", 0, offset) + 1


# ---------------------------------------------------------------- script


class ScriptError(ValueError):
    pass


_REGEX_BEFORE = set("(,=:[!&|?{};+-*%<>~^")
_REGEX_KEYWORDS = {"return", "typeof", "case", "in", "of", "new", "delete", "void", "throw", "else", "do"}


def script_tokens(src, start=0, end=None, stop_at_brace=False):
    """Yields (kind, start, end) for every string ('string', quotes included), template
    ('template', backticks included) and comment ('comment') between start and end. With
    stop_at_brace, stops at the `}` that closes a template's `${` and returns its offset as
    ('close', i, i + 1)."""
    end = len(src) if end is None else end
    i = start
    depth = 0
    last = ""  # the last significant character or word, to tell a regex from a division
    while i < end:
        c = src[i]
        if c in " \t\r\n":
            i += 1
            continue
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = end if j == -1 else j
            yield ("comment", i, j)
            i = j
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i + 2)
            if j == -1:
                raise ScriptError("unterminated comment at line %d" % _line_of(src, i))
            yield ("comment", i, j + 2)
            i = j + 2
            continue
        if c in "'\"":
            j = i + 1
            while j < end and src[j] != c:
                if src[j] == "\\":
                    j += 1
                elif src[j] == "\n":
                    raise ScriptError("unterminated string at line %d" % _line_of(src, i))
                j += 1
            if j >= end:
                raise ScriptError("unterminated string at line %d" % _line_of(src, i))
            yield ("string", i, j + 1)
            i = j + 1
            last = "a"
            continue
        if c == "`":
            j = i + 1
            while True:
                if j >= end:
                    raise ScriptError("unterminated template at line %d" % _line_of(src, i))
                if src[j] == "\\":
                    j += 2
                    continue
                if src[j] == "`":
                    break
                if src.startswith("${", j):
                    inner = None
                    for token in script_tokens(src, j + 2, end, stop_at_brace=True):
                        if token[0] == "close":
                            inner = token[1]
                            break
                    if inner is None:
                        raise ScriptError("unterminated template at line %d" % _line_of(src, i))
                    j = inner + 1
                    continue
                j += 1
            yield ("template", i, j + 1)
            i = j + 1
            last = "a"
            continue
        if c == "/" and (last == "" or last in _REGEX_BEFORE or last in _REGEX_KEYWORDS):
            j = i + 1
            in_class = False
            while j < end and (in_class or src[j] != "/"):
                if src[j] == "\\":
                    j += 1
                elif src[j] == "[":
                    in_class = True
                elif src[j] == "]":
                    in_class = False
                elif src[j] == "\n":
                    raise ScriptError("unterminated regular expression at line %d" % _line_of(src, i))
                j += 1
            i = j + 1
            while i < end and (src[i].isalnum()):
                i += 1
            last = "a"
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            if stop_at_brace and depth == 0:
                yield ("close", i, i + 1)
                return
            depth -= 1
        m = re.compile(r"[A-Za-z_$][\w$]*").match(src, i)
        if m:
            last = m.group(0)
            i = m.end()
            continue
        last = c
        i += 1


_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "b": "\b", "f": "\f", "v": "\v", "0": "\0"}


def decode_string(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        if n in _ESCAPES:
            out.append(_ESCAPES[n])
            i += 2
        elif n == "u":
            out.append(chr(int(body[i + 2 : i + 6], 16)))
            i += 6
        elif n == "x":
            out.append(chr(int(body[i + 2 : i + 4], 16)))
            i += 4
        elif n == "\n":
            i += 2
        else:
            out.append(n)
            i += 2
    return "".join(out)


def encode_string(text, quote):
    out = []
    for c in text:
        if c == "\\" or c == quote:
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c == "\u00a0" or c == "\u2028" or c == "\u2029" or ord(c) < 0x20:
            # characters a reader of the source cannot see are written as escapes
            out.append("\\u%04x" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def script_texts(src, base=0, start=0, end=None):
    """The Chinese strings and templates of a script (or of the part start..end of a file)."""
    texts = []
    for kind, a, b in script_tokens(src, start, end):
        body = src[a + 1 : b - 1]
        if kind == "comment" or not has_chinese(body):
            continue
        # untranslated('…') is shown as it is in every language.
        if re.search(r"\buntranslated\(\s*$", src[max(0, a - 40) : a]):
            continue
        if kind == "string":
            quote = src[a]
            texts.append(Text(base + a + 1, base + b - 1, decode_string(body), lambda t, q=quote: encode_string(t, q)))
        else:
            texts.append(Text(base + a + 1, base + b - 1, body, lambda t: t.replace("`", "\\`")))
    return texts


def script_comments(src):
    return [(a, b) for kind, a, b in script_tokens(src) if kind == "comment"]


# ---------------------------------------------------------------- markup

_TAG = re.compile(r"<(/?)([A-Za-z][A-Za-z0-9-]*)((?:\s+[^\s=>/]+(?:\s*=\s*(?:\"[^\"]*\"|'[^']*'|[^\s>]+))?)*)\s*(/?)>")
_ATTRIBUTE = re.compile(r"([^\s=>/]+)(?:\s*=\s*(\"([^\"]*)\"|'([^']*)'))?")


def markup_tokens(src):
    """Yields (kind, start, end, name, closing) for comments, tags and text."""
    i = 0
    while i < len(src):
        if src.startswith("<!--", i):
            j = src.find("-->", i)
            if j == -1:
                raise ValueError("unterminated comment at line %d" % _line_of(src, i))
            yield ("comment", i, j + 3, "", False)
            i = j + 3
            continue
        if src[i] == "<":
            m = _TAG.match(src, i)
            if not m:
                raise ValueError("cannot read the tag at line %d" % _line_of(src, i))
            yield ("tag", i, m.end(), m.group(2).lower(), m.group(1) == "/")
            i = m.end()
            continue
        j = src.find("<", i)
        j = len(src) if j == -1 else j
        yield ("text", i, j, "", False)
        i = j


def _attribute_texts(src, tag_start, tag_end):
    texts = []
    m = _TAG.match(src, tag_start)
    attributes_start = m.start(3)
    for a in _ATTRIBUTE.finditer(src, attributes_start, m.end(3)):
        if a.group(2) is None:
            continue
        group = 3 if a.group(3) is not None else 4
        value = a.group(group)
        if not has_chinese(value):
            continue
        v_start = a.start(group)
        if a.group(1).lower().startswith("on"):
            quote = a.group(2)[0]
            for t in script_texts(value, base=v_start):
                if quote in t.message:
                    raise ValueError("a handler's string holds its attribute's quote at line %d" % _line_of(src, v_start))
                texts.append(t)
        else:
            texts.append(Text(v_start, a.end(group), value, lambda t: t.replace('"', "&quot;")))
    return texts


def markup_texts(src):
    texts = []
    tokens = list(markup_tokens(src))
    run = []  # tokens of the current run of text and inline elements

    def close_run():
        if not run:
            return
        words = [k for k in run if k[0] == "text" and src[k[1] : k[2]].strip()]
        if words and any(has_chinese(src[k[1] : k[2]]) for k in words):
            first = run.index(words[0])
            last = run.index(words[-1])
            # Take in the inline elements that open or close inside the run.
            opened = []
            for k in run[first : last + 1]:
                if k[0] == "tag" and k[3] not in VOID:
                    if k[4]:
                        if opened and opened[-1] == k[3]:
                            opened.pop()
                        else:
                            # closes an element opened before the words: take its opening in
                            j = first - 1
                            while j >= 0 and not (run[j][0] == "tag" and run[j][3] == k[3] and not run[j][4]):
                                j -= 1
                            if j < 0:
                                raise ValueError("unbalanced <%s> at line %d" % (k[3], _line_of(src, k[1])))
                            first = j
                    else:
                        opened.append(k[3])
            j = last + 1
            while opened:
                while j < len(run) and not (run[j][0] == "tag" and run[j][4] and run[j][3] == opened[-1]):
                    j += 1
                if j >= len(run):
                    raise ValueError("unbalanced <%s> at line %d" % (opened[-1], _line_of(src, run[first][1])))
                opened.pop()
                last = j
                j += 1
            a = run[first][1]
            b = run[last][2]
            # Leading and trailing spaces stay outside the text.
            while src[a] in " \t\r\n":
                a += 1
            while src[b - 1] in " \t\r\n":
                b -= 1
            texts.append(Text(a, b, src[a:b], lambda t: t))
        else:
            for k in run:
                if k[0] == "tag":
                    texts.extend(_attribute_texts(src, k[1], k[2]))
        run.clear()

    for k in tokens:
        kind, a, b, name, closing = k
        if kind == "comment":
            close_run()
        elif kind == "tag" and name not in INLINE:
            close_run()
            if not closing:
                texts.extend(_attribute_texts(src, a, b))
        else:
            run.append(k)
    close_run()
    return sorted(texts, key=lambda t: t.start)


def markup_comments(src):
    """Every comment but the include lines the page assembler reads."""
    return [
        (a, b)
        for kind, a, b, _, _ in markup_tokens(src)
        if kind == "comment" and not re.match(r"<!-- include \S+ -->", src[a:b])
    ]


# ---------------------------------------------------------------- JSON


def json_texts(src):
    texts = []
    for m in re.finditer(r'"((?:[^"\\]|\\.)*)"', src):
        body = m.group(1)
        if has_chinese(body):
            texts.append(
                Text(m.start(1), m.end(1), json.loads('"' + body + '"'), lambda t: json.dumps(t, ensure_ascii=False)[1:-1])
            )
    return texts


# ---------------------------------------------------------------- files


def texts_of(path, src):
    if path.endswith(".html"):
        found = markup_texts(src)
    elif path.endswith(".js"):
        found = script_texts(src)
    elif path.endswith(".json") or path.endswith(".webmanifest"):
        found = json_texts(src)
    else:
        found = []
    for t in found:
        t.line = _line_of(src, t.start)
    return found


def comments_of(path, src):
    if path.endswith(".html"):
        return markup_comments(src)
    if path.endswith(".js"):
        return script_comments(src)
    if path.endswith(".css"):
        return [(m.start(), m.end()) for m in re.finditer(r"/\*.*?\*/", src, re.S)]
    return []


def rewrite(src, texts, translate: Callable[[Text], str], drop_comments=()):
    """The source with every text replaced by its translation, and the given comment spans
    taken out."""
    cuts = [(t.start, t.end, t.encode(translate(t))) for t in texts]
    cuts += [(a, b, "") for a, b in drop_comments]
    cuts.sort()
    out = []
    at = 0
    for a, b, replacement in cuts:
        if a < at:
            continue  # a text inside a dropped comment
        out.append(src[at:a])
        out.append(replacement)
        at = b
    out.append(src[at:])
    return "".join(out)


def markup_tags(message):
    """The tags of a markup text that a translation must keep (every one but line-break
    hints), as a sorted list."""
    return sorted(m.group(0) for m in _TAG.finditer(message) if m.group(2).lower() not in ("wbr", "br"))


def placeholders(message):
    """What a translation of a script text must keep: its ${...} parts."""
    return sorted(re.findall(r"\$\{[^}]*\}", message))
