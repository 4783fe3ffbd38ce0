// The host commands the page may call through the bridge. There is exactly one.
#pragma once

#include <string>
#include <string_view>

namespace duskvane {

inline constexpr std::string_view kExitCommand = "exit_app";

struct CommandOutcome {
  enum class Kind { ExitApp, NotFound };
  Kind kind;
  std::string error;  // set for NotFound: the text the page's promise is rejected with
};

// Compares the whole name, case and blanks included; anything but "exit_app" is unknown.
CommandOutcome dispatchCommand(std::string_view name);

}  // namespace duskvane
