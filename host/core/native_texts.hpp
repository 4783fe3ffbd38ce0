// The native programs' own texts in the player's language. A text is written in the sources
// in Simplified Chinese as tr("…"), and that text is its msgid in the game's gettext
// catalogue, beside the page's texts (src/locale): tools/locale/native.py finds every tr()
// with xgettext, and the build compiles a table of them with their Traditional Chinese
// (made by OpenCC) and English (from the catalogue). A text without English fails the build.
//
// A table rather than gettext's .mo files at run time: gettext translates only under a
// locale that setlocale() accepted, and a player's system often lacks the one asked for
// (en_US.UTF-8 or zh_TW.UTF-8 never generated); and for a language the game does not speak
// it falls back to the msgid, Chinese, where the game falls back to English.
#pragma once

#include <cstddef>
#include <string>

#include "language.hpp"

namespace duskvane {

// `text` in this process's language (processLanguage()). `text` must be a string literal,
// so that xgettext finds it; a printf pattern keeps its conversions in every language.
const char* tr(const char* text) __attribute__((format_arg(1)));

// `text` in `language`; `text` itself when the table does not hold it.
const char* translated(Language language, const char* text) __attribute__((format_arg(2)));

// printf into a string, for patterns from tr(): the words around a value stay one text that
// a translator sees whole.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// One text of the table the build writes (native_text_table.cpp), sorted by `simplified`
// as strcmp orders it.
struct NativeText {
  const char* simplified;
  const char* traditional;
  const char* english;
};
extern const NativeText kNativeTexts[];
extern const std::size_t kNativeTextCount;

}  // namespace duskvane
