// What a client may ask of the relay, checked before anything is stored or sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace relay {

struct MailRequest {
  std::string to;
  int scenario = 0;
  std::string name;  // scenario 4 only
  std::string sex;   // the salutation; scenario 4 only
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

// The page's address rule: one or more characters that are neither white space nor "@",
// "@", then such characters with a full stop that has at least one on each side.
bool isValidAddress(std::string_view address);

// Parses and checks a request body: strict JSON, exactly the fields to, scenario, name and
// sex with their types, scenario 1 to 4, a valid address, short names, and no control
// characters anywhere.
std::variant<MailRequest, Refusal> parseMailRequest(std::string_view body, const RequestLimits& limits = {});

}  // namespace relay
