/*
 * Checks an address taken from the environment before the page may use it.
 */
#include "relay_address.hpp"

#include <cctype>

namespace duskvane {

std::optional<std::string> relayAddressOverride(const char* value, std::string& problem) {
  problem.clear();
  // Unset and empty both mean no override, and problem stays empty so the caller has nothing to
  // report.
  if (!value || !*value) return std::nullopt;
  std::string address = value;
  while (!address.empty() && address.back() == '/') address.pop_back();
  std::size_t rest = address.rfind("http://", 0) == 0 ? 7 : address.rfind("https://", 0) == 0 ? 8 : 0;
  bool plain = rest > 0 && address.size() > rest && address.size() <= 256;
  // It reaches the page inside a script: only what an address is made of.
  for (char c : address)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::string(":/.-_[]%~").find(c) != std::string::npos);
  if (!plain) {
    problem = std::string(kRelayAddressVariable) + " is not an http:// or https:// address; using the built-in one";
    return std::nullopt;
  }
  return address;
}

}  // namespace duskvane
