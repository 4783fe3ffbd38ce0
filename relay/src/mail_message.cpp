/*
 * Builds a complete verification mail as text: composeMail picks the template for scenario and
 * language, fills in its placeholders, encodes what the headers cannot carry as it is, and appends
 * the body in base64. The template tables are built on first use and then only read, so references
 * to them stay valid. The kernel's random source feeds both the codes and the Message-ID, and its
 * failure surfaces as an exception.
 */
#include "mail_message.hpp"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "relay_templates.hpp"

namespace relay {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep a byte above 0x7F from being sign-extended over its neighbours' bits.
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {kBase64[n >> 18 & 63], kBase64[n >> 12 & 63], kBase64[n >> 6 & 63], kBase64[n & 63]};
  }
  // One or two bytes are left over and padded to four characters: "Ma" gives "TWE=", "M" gives
  // "TQ==".
  if (i < bytes.size()) {
    unsigned n = (unsigned char)bytes[i] << 16;
    if (i + 1 < bytes.size()) n |= (unsigned char)bytes[i + 1] << 8;
    out += {kBase64[n >> 18 & 63], kBase64[n >> 12 & 63], i + 1 < bytes.size() ? kBase64[n >> 6 & 63] : '=', '='};
  }
  return out;
}

void randomBytes(unsigned char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until the buffer is full. Any other error throws; a partly filled buffer is never used.
    ssize_t got = getrandom(buffer + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source");
    }
    filled += static_cast<std::size_t>(got);
  }
}

std::string toCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Dropping every CR first makes "\n" and "\r\n" come out alike, without doubling the CR.
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string utcText(std::time_t now, const char* format) {
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The format must expand to at most 63 characters, as strftime's result is not checked. Day and
  // month names follow the process's C locale; the mail's Date field needs the English ones of the
  // default "C" locale.
  char text[64];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) out += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return out;
}

std::string domainOf(const std::string& address) {
  // The last '@' counts, since a quoted local part may hold one itself.
  auto at = address.rfind('@');
  return at == std::string::npos ? "localhost" : address.substr(at + 1);
}

bool isAsciiWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.'; }

std::string_view withoutOuterSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The build embeds the templates of the languages languages.hpp lists, in its order.
static_assert(std::size(kTemplateLanguages) == std::size(kLanguages));
// templateFor indexes the embedded tables by the value of Language, so another order would send a
// mail in one language labelled as another.
static_assert(
    [] {
      for (std::size_t i = 0; i < std::size(kLanguages); ++i)
        if (std::string_view(kTemplateLanguages[i]) != kLanguages[i].tag) return false;
      return true;
    }(),
    "relay/CMakeLists.txt embeds the templates in another order than languages.hpp lists the languages");

}  // namespace

// English puts the title first ("Ms" and "Lee" give "Ms Lee"), Chinese puts it after the name ("李"
// and "先生" give "李先生"). If one part is missing the other stands alone; if both are, the result is
// empty.
std::string addresseeOf(const std::string& name, const std::string& salutation, Language language) {
  if (language == Language::english) {
    // "Other" is the English form's word for "none of these", as "其他" is the Chinese one's.
    std::string_view given = withoutOuterSpaces(name), title = withoutOuterSpaces(salutation);
    if (title.empty() || equalsIgnoringAsciiCase(title, "Other")) return std::string(given);
    if (given.empty()) return std::string(title);
    return std::string(title) + " " + std::string(given);
  }
  // "其他" is the form's own word for "none of these"; it is not a way to address anybody.
  // The Traditional form offers the same three words, which OpenCC leaves as they are.
  if (salutation.empty() || salutation == "其他") return name;
  if (name.empty()) return salutation;
  // A space goes in only where ASCII letters, digits or dots meet on both sides: "Lee" and "Dr"
  // give "Lee Dr", "Lee" and "先生" give "Lee先生". Both strings are non-empty here, as back() and
  // front() require.
  bool latinJoin = isAsciiWordCharacter(name.back()) && isAsciiWordCharacter(salutation.front());
  return name + (latinJoin ? " " : "") + salutation;
}

const MailTemplate& templateFor(int scenario, Language language) {
  static const auto templates = [] {
    std::array<std::array<MailTemplate, 4>, std::size(kLanguages)> all;
    for (std::size_t l = 0; l < all.size(); ++l)
      for (std::size_t n = 0; n < 4; ++n) all[l][n] = {kScenarioSubjects[l][n], kScenarioBodies[l][n]};
    return all;
  }();
  // Scenarios count from 1, the table from 0. A number outside 1 to 4 throws before it can index.
  if (scenario < 1 || scenario > 4) throw std::out_of_range("no such scenario");
  return templates[static_cast<std::size_t>(language)][scenario - 1];
}

const std::string& calculatorExpression() {
  static const std::string expression = kCalculatorExpression;
  return expression;
}

std::string newVerificationCode() {
  // I, O, l, 0 and 1 are left out, being easily mistaken for one another.
  static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - 256 % alphabet.size();
  std::string code;
  while (code.size() < 6) {
    unsigned char byte;
    randomBytes(&byte, 1);
    if (byte < limit) code += alphabet[byte % alphabet.size()];
  }
  return code;
}

std::string fillTemplate(const std::string& text, const std::map<std::string, std::string>& values) {
  std::string out;
  std::size_t position = 0;
  while (true) {
    std::size_t open = text.find("{{", position);
    if (open == std::string::npos) break;
    std::size_t close = text.find("}}", open + 2);
    if (close == std::string::npos) break;
    out.append(text, position, open - position);
    // In "Hi {{addressee}}!" `open` is 3 and `close` 14, so the key is the 9 characters from 5. An
    // unknown key leaves its placeholder standing as written.
    auto value = values.find(text.substr(open + 2, close - open - 2));
    out += value != values.end() ? value->second : text.substr(open, close + 2 - open);
    // The search resumes after the placeholder in the template, not in the output, so braces
    // inside a value, such as a user's name, are never expanded.
    position = close + 2;
  }
  out.append(text, position);
  return out;
}

std::string encodeHeaderWord(const std::string& utf8) {
  // Each encoded word holds whole characters and at most 45 bytes (60 base64 characters),
  // so "=?UTF-8?B?" + 60 + "?=" fits a folded line. Readers that join neighbouring base64
  // words before decoding them (GMime does) lose everything after a word's "=" padding, so
  // every word but the last is cut after a multiple of three bytes. Where the characters
  // allow no such cut (one odd byte before a run of Chinese), that one character goes into
  // a quoted-printable word, which is never joined with base64 ones, and the run after it
  // starts afresh.
  auto boundary = [&](std::size_t at) {
    // A UTF-8 continuation byte has the form 10xxxxxx; a cut before one would split a character.
    return at >= utf8.size() || (static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80;
  };
  std::string out;
  std::size_t start = 0;
  while (start < utf8.size()) {
    if (!out.empty()) out += "\r\n ";
    std::size_t end = std::min(utf8.size(), start + 45);
    // The last piece, 45 bytes or less, needs no such cut: its padding has no word after it to
    // harm.
    if (end < utf8.size()) {
      while (end > start && !(boundary(end) && (end - start) % 3 == 0)) --end;
      // Example: "a" before twenty three-byte characters. Characters end at 1, 4, 7 and so on,
      // never at a multiple of three, so "a" becomes a word of its own and the other 60 bytes
      // split into 45 and 15.
      if (end == start) {
        end = start + 1;
        while (!boundary(end)) ++end;
        static const char digits[] = "0123456789ABCDEF";
        out += "=?UTF-8?Q?";
        for (std::size_t i = start; i < end; ++i) {
          auto byte = static_cast<unsigned char>(utf8[i]);
          // Everything but ASCII letters and digits is escaped, which covers '=', '?' and '_', the
          // characters with a meaning of their own in such a word.
          if (std::isalnum(byte)) {
            out += static_cast<char>(byte);
          } else if (byte == ' ') {
            out += '_';
          } else {
            out += {'=', digits[byte >> 4], digits[byte & 15]};
          }
        }
        out += "?=";
        start = end;
        continue;
      }
    }
    out += "=?UTF-8?B?" + base64(utf8.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string headerValue(const std::string& name, const std::string& utf8) {
  // "=?" in plain text could be read as the start of an encoded word. The length counts the name
  // and ": ", which leaves a Subject 78 - 9 = 69 bytes. Control characters rule out the plain form
  // too, so a line break in a value cannot start another header.
  bool plain = name.size() + 2 + utf8.size() <= 78 && utf8.find("=?") == std::string::npos;
  for (unsigned char c : utf8)
    if (c < 0x20 || c > 0x7E) plain = false;
  return plain ? utf8 : encodeHeaderWord(utf8);
}

std::string base64Lines(const std::string& bytes) {
  std::string encoded = base64(bytes), out;
  // 76 characters is the MIME limit for a line; being a multiple of four, it never splits a base64
  // group. Every line ends in CRLF, the last one included.
  for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
  return out;
}

ComposedMail composeMail(const MailRequest& request, const Sender& from, const std::string& code, std::time_t now) {
  const MailTemplate& mail = templateFor(request.scenario, request.language);
  std::map<std::string, std::string> values = {
      {"date", utcText(now, "%Y-%m-%d")},
      {"addressee", addresseeOf(request.name, request.sex, request.language)},
      {"code", code},
      {"expression", calculatorExpression()},
  };
  unsigned char id[16];
  randomBytes(id, sizeof id);
  std::string headers;
  // The display name is encoded even when it is ASCII, so commas or quotes in it need no quoting.
  // The addresses are written as they are and must arrive free of line breaks.
  headers += "From: " + encodeHeaderWord(from.displayName) + " <" + from.address + ">\r\n";
  headers += "To: <" + request.to + ">\r\n";
  headers += "Subject: " + headerValue("Subject", fillTemplate(mail.subject, values)) + "\r\n";
  headers += "Date: " + utcText(now, "%a, %d %b %Y %H:%M:%S +0000") + "\r\n";
  headers += "Message-ID: <" + hex(id, sizeof id) + "@" + domainOf(from.address) + ">\r\n";
  headers += "MIME-Version: 1.0\r\n";
  headers += "Content-Type: text/plain; charset=UTF-8\r\n";
  headers += "Content-Transfer-Encoding: base64\r\n";
  headers += "Content-Language: " + std::string(tagOf(request.language)) + "\r\n";
  // The empty line ends the headers. Line ends are converted after filling, so those inside values
  // change too, and before base64, which would hide them.
  return {request.to, headers + "\r\n" + base64Lines(toCrlf(fillTemplate(mail.body, values)))};
}

}  // namespace relay
