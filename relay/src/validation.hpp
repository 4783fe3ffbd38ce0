// What a client may ask of the relay, checked before anything is stored or sent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "languages.hpp"

namespace relay {

struct MailRequest {
  std::string to;
  int scenario = 0;
  std::string name;  // scenario 4 only
  std::string sex;   // the salutation; scenario 4 only
  Language language = kDefaultLanguage;
};

struct Refusal {
  int status;           // HTTP status to answer with
  std::string message;  // shown to the client and logged
};

struct RequestLimits {
  std::size_t maxAddressBytes = 254;
  std::size_t maxNameCharacters = 64;
  std::size_t maxSalutationCharacters = 16;
};

// The page's address rule (characters that are neither white space nor "@", "@", then such
// characters with a full stop that has at least one on each side), narrowed to printable
// ASCII without the characters that quote or separate addresses, and to the dotted atoms of
// mail addresses: no full stop at either end of the local part or the domain, none right
// after another. One full stop may end the domain (the root's, as in "a@example.org.").
bool isValidAddress(std::string_view address);

// A character an address may have besides its one "@": printable ASCII without the
// characters that delimit or quote addresses in a header or an SMTP command, so an address
// always stays one plain mailbox.
bool isAddressCharacter(unsigned char c);

// The one spelling of a mailbox, which the relay stores, sends to and counts: the domain in
// lower case and without the full stop that may end it, the local part as typed.
// "a@Example.ORG." is "a@example.org". Nothing when the address is not valid.
std::optional<std::string> foldedAddress(std::string_view address);

// What a name loses before anything else, and what the log shows escaped: the controls
// (Cc) other than the ASCII ones, the format characters (Cf, per Unicode 15.0) and the line
// and paragraph separators (Zl, Zp). None shows as text; some reorder or hide what a reader
// sees.
bool isInvisible(char32_t c);

// No character: what decodeUtf8At gives for a byte that does not start well-formed UTF-8.
constexpr char32_t kIllFormed = 0x110000;

// The character that starts at `text[i]` and its length in bytes. A byte that does not
// start a well-formed sequence (a lone continuation byte, a truncated or overlong sequence,
// a surrogate, past U+10FFFF) stands for itself: kIllFormed, length 1.
std::pair<char32_t, std::size_t> decodeUtf8At(std::string_view text, std::size_t i);

// Parses and checks a request body: strict JSON (no field named twice), exactly the fields
// to, scenario, name and sex with their types and at most language besides, scenario 1 to
// 4, a known language tag, and a valid address, which comes back folded. The name and
// salutation of scenario 4 come back as one line each of visible text, cut to their limits.
std::variant<MailRequest, Refusal> parseMailRequest(std::string_view body, const RequestLimits& limits = {});

}  // namespace relay
