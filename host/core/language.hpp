// The language the native programs speak (the game's window, the mail reader, the mail
// notices): chosen from the environment as gettext reads it, but decided here, so a locale
// the system never generated still gets its language (see native_texts.hpp).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace duskvane {

enum class Language { simplifiedChinese, traditionalChinese, english };

// "zh-Hans", "zh-Hant" or "en".
std::string_view languageTag(Language language);

// The language a locale or language name asks for, in any case, with or without codeset
// and modifier, its parts joined by "_" or "-": zh_TW, zh_HK, zh_MO and any zh with the
// Hant script are Traditional Chinese, every other zh is Simplified, en is English.
// Nothing for a name of another language, for "C", "POSIX" or "".
std::optional<Language> languageOfName(std::string_view name);

// The language of an environment, whose variables `lookup` gives (null for one unset): the
// first entry of LANGUAGE (a colon list) naming one of the game's languages, else the first
// of LC_ALL, LC_MESSAGES and LANG that is set. English when that names no language of the
// game, is C or POSIX, or nothing is set. As gettext does, LANGUAGE is passed over when
// the locale is explicitly C or POSIX: `LANG=C program` asks for the untranslated words.
Language languageOf(const std::function<const char*(const char*)>& lookup);

// This process's language, read from its environment once, at the first call.
Language processLanguage();

}  // namespace duskvane
