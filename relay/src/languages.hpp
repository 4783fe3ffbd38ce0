// The languages the relay writes its mails in, named by the tags the page sends.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

enum class Language { simplifiedChinese, traditionalChinese, english };

struct KnownLanguage {
  Language language;
  std::string_view tag;
};

// Every language the relay knows, in the order of Language. The first is the game's own and
// the one a request that names none is written in: pages cached before the game had other
// languages send no tag.
inline constexpr KnownLanguage kLanguages[] = {
    {Language::simplifiedChinese, "zh-Hans"},
    {Language::traditionalChinese, "zh-Hant"},
    {Language::english, "en"},
};

static_assert(
    [] {
      for (std::size_t i = 0; i < std::size(kLanguages); ++i)
        if (kLanguages[i].language != static_cast<Language>(i)) return false;
      return true;
    }(),
    "kLanguages lists the languages in the order of Language");

inline constexpr Language kDefaultLanguage = kLanguages[0].language;

constexpr std::string_view tagOf(Language language) { return kLanguages[static_cast<int>(language)].tag; }

// The language of a tag exactly as listed, nothing for any other text.
constexpr std::optional<Language> languageOfTag(std::string_view tag) {
  for (const KnownLanguage& known : kLanguages)
    if (known.tag == tag) return known.language;
  return std::nullopt;
}

// The tags as a refusal names them: "zh-Hans", "zh-Hant" or "en".
inline std::string knownTagsText() {
  std::string text;
  constexpr std::size_t count = std::size(kLanguages);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += i + 1 == count ? " or " : ", ";
    text += "\"" + std::string(kLanguages[i].tag) + "\"";
  }
  return text;
}

}  // namespace relay
