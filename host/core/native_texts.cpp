/*
 * Looks up native texts by their Simplified Chinese wording and formats patterns into strings.
 */
#include "native_texts.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace duskvane {

const char* translated(Language language, const char* text) {
  if (language == Language::simplifiedChinese) return text;
  const NativeText* begin = kNativeTexts;
  const NativeText* end = kNativeTexts + kNativeTextCount;
  // Binary search over the half-open range from begin to end; it relies on the table's strcmp
  // order, and an entry out of order could be missed.
  while (begin < end) {
    const NativeText* middle = begin + (end - begin) / 2;
    int order = std::strcmp(middle->simplified, text);
    if (order == 0) return language == Language::traditionalChinese ? middle->traditional : middle->english;
    if (order < 0)
      begin = middle + 1;
    else
      end = middle;
  }
  return text;
}

const char* tr(const char* text) { return translated(processLanguage(), text); }

std::string format(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  va_list again;
  // The measuring pass uses up the first list, so the writing pass needs its own copy.
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, pattern, arguments);
  va_end(arguments);
  std::string out;
  if (length > 0) {
    // One extra byte for vsnprintf's terminating null, cut off again afterwards.
    out.resize(std::size_t(length) + 1);
    std::vsnprintf(out.data(), out.size(), pattern, again);
    out.resize(std::size_t(length));
  }
  va_end(again);
  return out;
}

}  // namespace duskvane
