// Where the page finds the mail relay: the address built in from the settings, unless the
// player (or a test) starts the program with DUSKVANEOS_RELAY_URL naming another, say when
// the built-in port is taken and the relay listens elsewhere.
#pragma once

#include <optional>
#include <string>

namespace duskvane {

inline constexpr const char* kRelayAddressVariable = "DUSKVANEOS_RELAY_URL";

// `value` as a relay address the page may use: http(s)://host[:port][/path] with nothing
// but the characters of such an address, no trailing slash. Otherwise nothing, and
// `problem` says why.
std::optional<std::string> relayAddressOverride(const char* value, std::string& problem);

}  // namespace duskvane
