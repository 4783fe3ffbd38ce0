// Reading back a mail as the relay writes it: headers, then a base64 body.
#pragma once

#include <regex>
#include <string>

namespace relay {

inline std::string base64Decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0, value = 0;
  for (char c : text) {
    auto index = alphabet.find(c);
    if (index == std::string::npos) continue;
    value = value << 6 | static_cast<int>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(value >> bits & 0xFF);
    }
  }
  return out;
}

struct Parsed {
  std::string headers;  // every header line, each ending in CRLF
  std::string body;     // the decoded text
};

inline Parsed split(const std::string& message) {
  auto end = message.find("\r\n\r\n");
  return {message.substr(0, end + 2), base64Decode(message.substr(end + 4))};
}

// The Subject of a mail's headers as a reader shows it: its base64 words decoded and joined,
// or the plain text where it has none.
inline std::string subjectOf(const std::string& headers) {
  std::string rest = headers.substr(headers.find("Subject: ") + 9);
  std::string line = rest.substr(0, rest.find("\r\nDate:"));
  std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]+)\?=)");
  if (!std::regex_search(line, word)) return line;
  std::string subject;
  for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it) subject += base64Decode((*it)[1]);
  return subject;
}

}  // namespace relay
