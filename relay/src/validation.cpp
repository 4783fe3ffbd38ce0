#include "validation.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "log_text.hpp"

namespace relay {

bool isAddressCharacter(unsigned char c) {
  static const std::string_view specials = "@<>()[],;:\\\"";
  return c > 0x20 && c < 0x7F && specials.find(static_cast<char>(c)) == std::string_view::npos;
}

namespace {

bool isControlCharacter(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool hasControlCharacter(std::string_view text) {
  for (unsigned char c : text)
    if (isControlCharacter(c)) return true;
  return false;
}

// The format characters of Unicode 15.0 (general category Cf in its
// DerivedGeneralCategory.txt): the soft hyphen, the zero widths and joiners, the marks and
// embeddings that turn the direction of text, the byte order mark, the tags and the like.
constexpr std::pair<char32_t, char32_t> kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

std::string withoutInvisible(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    auto [c, length] = decodeUtf8At(text, i);
    if (!isInvisible(c)) out.append(text, i, length);
    i += length;
  }
  return out;
}

// A name as plain text of one line: control characters (a pasted tab or line break) become
// spaces, and anything past `limit` characters is cut off at a character boundary.
std::string plainLine(std::string text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (isControlCharacter(c)) text[i] = ' ';
    if ((c & 0xC0) != 0x80 && ++count > limit) {
      text.resize(i);
      break;
    }
  }
  return text;
}

bool isAsciiAlphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// A name that no mail program makes into a link: a full stop between two letters or digits
// (a domain, "www.x"), an "@" (an address) and a ":" (a scheme, "http:") become their
// full-width forms, which read the same and which link finders pass over. A name like
// "J. Smith" or "林<夕>" is left as it is: the mail is plain text, where nothing is markup.
std::string withoutLinks(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool domainDot = c == '.' && i > 0 && i + 1 < text.size() && isAsciiAlphanumeric(text[i - 1]) &&
                     isAsciiAlphanumeric(text[i + 1]);
    if (domainDot) out += "\xEF\xBC\x8E";  // U+FF0E
    else if (c == '@') out += "\xEF\xBC\xA0";  // U+FF20
    else if (c == ':') out += "\xEF\xBC\x9A";  // U+FF1A
    else out += c;
  }
  return out;
}

Refusal bad(std::string message) { return Refusal{400, std::move(message)}; }

}  // namespace

bool isInvisible(char32_t c) {
  if (c >= 0x80 && c <= 0x9F) return true;       // C1 controls, the next line (U+0085) among them
  if (c == 0x2028 || c == 0x2029) return true;  // line and paragraph separators
  auto range = std::upper_bound(std::begin(kFormatCharacters), std::end(kFormatCharacters), c,
                                [](char32_t value, const auto& r) { return value < r.first; });
  return range != std::begin(kFormatCharacters) && c <= std::prev(range)->second;
}

std::pair<char32_t, std::size_t> decodeUtf8At(std::string_view text, std::size_t i) {
  auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return {kIllFormed, 1};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {kIllFormed, 1};
    c = (c << 6) | (next & 0x3F);
  }
  static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kIllFormed, 1};
  return {c, length};
}

bool isValidAddress(std::string_view address) { return foldedAddress(address).has_value(); }

std::optional<std::string> foldedAddress(std::string_view address) {
  std::size_t at = address.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < address.size(); ++i)
    if (i != at && !isAddressCharacter(static_cast<unsigned char>(address[i]))) return std::nullopt;
  std::string_view local = address.substr(0, at);
  std::string_view domain = address.substr(at + 1);
  // A domain may end in the root's full stop and names the same mailbox; one, not two.
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  // Atoms joined by single full stops on both sides of the "@", two atoms at least after it.
  auto dotted = [](std::string_view s) {
    return !s.empty() && s.front() != '.' && s.back() != '.' && s.find("..") == std::string_view::npos;
  };
  if (!dotted(local) || !dotted(domain) || domain.find('.') == std::string_view::npos) return std::nullopt;
  std::string folded(local);
  folded += '@';
  for (char c : domain) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

std::variant<MailRequest, Refusal> parseMailRequest(std::string_view body, const RequestLimits& limits) {
  // The parser keeps the last of two equal keys; a body that names a field twice is refused
  // rather than read one way here and another way by whoever sent it.
  bool repeatedKey = false;
  std::vector<std::set<std::string>> keysAtDepth;
  auto watchKeys = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) keysAtDepth.emplace_back();
    if (event == Event::object_end && !keysAtDepth.empty()) keysAtDepth.pop_back();
    if (event == Event::key && !keysAtDepth.empty() && !keysAtDepth.back().insert(parsed.get<std::string>()).second)
      repeatedKey = true;
    return true;
  };
  nlohmann::json json = nlohmann::json::parse(body, watchKeys, /*allow_exceptions=*/false);
  if (json.is_discarded()) return bad("the body is not valid JSON");
  if (repeatedKey) return bad("a field is named twice");
  if (!json.is_object()) return bad("the body must be a JSON object");
  for (const auto& [key, value] : json.items())
    if (key != "to" && key != "scenario" && key != "name" && key != "sex" && key != "language")
      return bad("unknown field " + logText(key, 64));
  for (const char* field : {"to", "scenario", "name", "sex"})
    if (!json.contains(field)) return bad(std::string("missing field \"") + field + "\"");

  const auto& scenario = json["scenario"];
  if (!scenario.is_number_integer()) return bad("\"scenario\" must be a whole number");
  MailRequest request;
  long long number = scenario.get<long long>();
  if (number < 1 || number > 4) return bad("\"scenario\" must be 1, 2, 3 or 4");
  request.scenario = static_cast<int>(number);

  for (const char* field : {"to", "name", "sex"})
    if (!json[field].is_string()) return bad(std::string("\"") + field + "\" must be a string");
  request.to = json["to"].get<std::string>();
  request.name = json["name"].get<std::string>();
  request.sex = json["sex"].get<std::string>();
  // Pages from before the game had other languages name none.
  if (json.contains("language")) {
    const auto& language = json["language"];
    if (!language.is_string()) return bad("\"language\" must be a string");
    auto known = languageOfTag(language.get<std::string>());
    if (!known) return bad("\"language\" must be " + knownTagsText());
    request.language = *known;
  }

  if (hasControlCharacter(request.to)) return bad("control characters are not allowed");
  if (request.to.size() > limits.maxAddressBytes) return bad("the address is too long");
  auto folded = foldedAddress(request.to);
  if (!folded) return bad("the address is not a valid e-mail address");
  request.to = std::move(*folded);
  if (request.scenario != 4 && (!request.name.empty() || !request.sex.empty()))
    return bad("\"name\" and \"sex\" are only used by scenario 4");
  // The page sends the ending once and never again, so what the player typed is made fit
  // for a line of text rather than refused.
  // The invisible characters go first, so what the other rules see is what a reader sees.
  request.name = withoutLinks(plainLine(withoutInvisible(request.name), limits.maxNameCharacters));
  request.sex = withoutLinks(plainLine(withoutInvisible(request.sex), limits.maxSalutationCharacters));
  return request;
}

}  // namespace relay
