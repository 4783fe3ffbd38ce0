// Text taken from a request, made fit for the log: it reads as what was sent, and can
// neither end a line, start a made-up record, nor hide or turn around what a reader sees.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace relay {

// How many bytes of a request's text the log keeps between the quotes.
constexpr std::size_t kLogTextLimit = 200;

// `text` in double quotes, one line of printable text: `"` and `\` escaped with a
// backslash; the ASCII controls, DEL and every byte that is not part of well-formed UTF-8
// as \xNN; the invisible characters (C1 controls, format characters such as the direction
// marks and overrides, zero widths and the byte order mark, line and paragraph separators)
// as \u{XXXX}. Visible text, ASCII or not, stays as it is. Past `limit` bytes between the
// quotes the text is cut before a whole character or escape, and "…" after the closing
// quote says so.
std::string logText(std::string_view text, std::size_t limit = kLogTextLimit);

// The relay's own words, which may hold request text already quoted by logText: escaped
// the same way, except that `"` and `\` stay as they are, so the quoted parts read as they
// were quoted. Cut past `limit` bytes, "…" marking the cut.
std::string logWords(std::string_view text, std::size_t limit = 2 * kLogTextLimit);

}  // namespace relay
