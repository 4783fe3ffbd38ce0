#include "log_text.hpp"

#include <cstdio>

#include "validation.hpp"

namespace relay {

namespace {

constexpr std::string_view kCut = "\xE2\x80\xA6";  // …

// The text with every character that could break or fake a log line escaped; `quoting`
// also escapes the quote and the backslash. Sets `cut` when the text did not fit `limit`.
std::string escaped(std::string_view text, std::size_t limit, bool quoting, bool& cut) {
  std::string out;
  cut = false;
  char piece[16];
  for (std::size_t i = 0; i < text.size();) {
    auto [c, length] = decodeUtf8At(text, i);
    std::string_view add;
    if (c == kIllFormed || c < 0x20 || c == 0x7F) {
      std::snprintf(piece, sizeof piece, "\\x%02X", static_cast<unsigned char>(text[i]));
      add = piece;
    } else if (quoting && (c == '"' || c == '\\')) {
      piece[0] = '\\';
      piece[1] = static_cast<char>(c);
      add = std::string_view(piece, 2);
    } else if (isInvisible(c)) {
      std::snprintf(piece, sizeof piece, "\\u{%04X}", static_cast<unsigned>(c));
      add = piece;
    } else {
      add = text.substr(i, length);
    }
    if (out.size() + add.size() > limit) {
      cut = true;
      break;
    }
    out += add;
    i += length;
  }
  return out;
}

}  // namespace

std::string logText(std::string_view text, std::size_t limit) {
  bool cut = false;
  std::string inner = escaped(text, limit, true, cut);
  std::string out;
  out.reserve(inner.size() + 2 + (cut ? kCut.size() : 0));
  out += '"';
  out += inner;
  out += '"';
  if (cut) out += kCut;
  return out;
}

std::string logWords(std::string_view text, std::size_t limit) {
  bool cut = false;
  std::string out = escaped(text, limit, false, cut);
  if (cut) out += kCut;
  return out;
}

}  // namespace relay
