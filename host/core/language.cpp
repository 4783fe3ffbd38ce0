/*
 * Chooses one of three languages from locale names. languageOf picks the locale variable, lets
 * LANGUAGE override it unless the locale is C or POSIX, and passes names to languageOfName, which
 * splits them into lowercase parts and matches those. processLanguage runs this once on the real
 * environment and keeps the answer.
 */
#include "language.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace duskvane {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// "zh_Hant_TW.UTF-8@radical" as {"zh", "hant", "tw"}.
std::vector<std::string> partsOf(std::string_view name) {
  name = name.substr(0, name.find('@'));
  name = name.substr(0, name.find('.'));
  std::vector<std::string> parts;
  // Runs at least once, so even an empty name yields one (empty) part and languageOfName can read
  // parts[0] unchecked.
  while (true) {
    std::size_t end = name.find_first_of("_-");
    parts.push_back(lowered(name.substr(0, end)));
    if (end == std::string_view::npos) break;
    name.remove_prefix(end + 1);
  }
  return parts;
}

bool isCLocale(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  return base == "C" || base == "POSIX";
}

}  // namespace

std::string_view languageTag(Language language) {
  switch (language) {
    case Language::simplifiedChinese:
      return "zh-Hans";
    case Language::traditionalChinese:
      return "zh-Hant";
    case Language::english:
      return "en";
  }
  return "en";
}

std::optional<Language> languageOfName(std::string_view name) {
  std::vector<std::string> parts = partsOf(name);
  if (parts[0] == "en") return Language::english;
  if (parts[0] != "zh") return std::nullopt;
  // A script said outright decides; otherwise the places that write Traditional do.
  bool traditionalPlace = false;
  // A place is only noted while the loop goes on, since a script may follow: "zh_HK_Hans" ends as
  // Simplified, "zh_HK" as Traditional.
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] == "hant") return Language::traditionalChinese;
    if (parts[i] == "hans") return Language::simplifiedChinese;
    traditionalPlace |= parts[i] == "tw" || parts[i] == "hk" || parts[i] == "mo";
  }
  return traditionalPlace ? Language::traditionalChinese : Language::simplifiedChinese;
}

Language languageOf(const std::function<const char*(const char*)>& lookup) {
  std::string_view locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = lookup(variable);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  // An unset locale is empty, not C, so LANGUAGE still counts then.
  if (!isCLocale(locale)) {
    if (const char* list = lookup("LANGUAGE")) {
      std::string_view entries = list;
      while (!entries.empty()) {
        std::string_view entry = entries.substr(0, entries.find(':'));
        if (!entry.empty())
          if (std::optional<Language> language = languageOfName(entry)) return *language;
        // Drops the entry and its colon; the last entry has no colon, so the length is capped.
        // "de:en" loses three characters and leaves "en".
        entries.remove_prefix(std::min(entries.size(), entry.size() + 1));
      }
    }
  }
  return languageOfName(locale).value_or(Language::english);
}

Language processLanguage() {
  static const Language chosen = languageOf([](const char* variable) { return std::getenv(variable); });
  return chosen;
}

}  // namespace duskvane
