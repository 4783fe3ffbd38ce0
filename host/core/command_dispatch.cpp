/*
 * Maps a command name to an outcome; carrying it out is the caller's part.
 */
#include "command_dispatch.hpp"

namespace duskvane {

CommandOutcome dispatchCommand(std::string_view name) {
  if (name == kExitCommand) return {CommandOutcome::Kind::ExitApp, {}};
  return {CommandOutcome::Kind::NotFound, "command " + std::string(name) + " not found"};
}

}  // namespace duskvane
