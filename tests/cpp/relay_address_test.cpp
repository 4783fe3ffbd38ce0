/*
 * Runs a table of candidate addresses through relayAddressOverride and checks both of its results:
 * the address it returns, if it returns one, and the text it leaves in problem. A lone slash after
 * the port is dropped, while a path such as /game is kept.
 */
#include "core/relay_address.hpp"

#include <gtest/gtest.h>

namespace duskvane {
namespace {

TEST(RelayAddress, AnAddressInTheEnvironmentReplacesTheBuiltInOneOnlyWhenItIsPlain) {
  struct Case {
    const char* value;
    std::optional<std::string> used;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"http://127.0.0.1:41234", "http://127.0.0.1:41234"},
      {"http://127.0.0.1:41234/", "http://127.0.0.1:41234"},
      {"https://relay.example.org/game", "https://relay.example.org/game"},
      {"http://[::1]:8081", "http://[::1]:8081"},
      // What would break out of the page's script, or is no web address at all.
      {"http://x/'+alert(1)+'", std::nullopt},
      {"http://x/\\u0027", std::nullopt},
      {"http://x/\n", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"http://", std::nullopt},
      {"127.0.0.1:8080", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::optional<std::string> used = relayAddressOverride(c.value, problem);
    EXPECT_EQ(used, c.used) << (c.value ? c.value : "(unset)");
    // An unset or empty value asks for no override, so it must not be reported;
    // javascript:alert(1) gives no address either, but has to leave a text.
    EXPECT_EQ(problem.empty(), used.has_value() || !c.value || !*c.value) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace duskvane
