/*
 * Feeds dispatchCommand near misses of "exit_app" and checks that only the exact spelling yields
 * ExitApp.
 */
#include "core/command_dispatch.hpp"

#include <gtest/gtest.h>

namespace duskvane {
namespace {

TEST(CommandDispatch, OnlyTheExactExitCommandEndsTheProgram) {
  using Kind = CommandOutcome::Kind;
  // The explicit length 9 keeps the trailing NUL in the name; built from the bare literal, the
  // string would end after 8 characters and equal the valid command.
  const std::pair<std::string, Kind> cases[] = {
      {"exit_app", Kind::ExitApp},   {"Exit_app", Kind::NotFound},
      {"EXIT_APP", Kind::NotFound},  {"exit_app ", Kind::NotFound},
      {" exit_app", Kind::NotFound}, {"exit_app\n", Kind::NotFound},
      {"exit", Kind::NotFound},      {std::string("exit_app\0", 9), Kind::NotFound},
      {"", Kind::NotFound},
  };
  for (const auto& [name, kind] : cases) {
    CommandOutcome outcome = dispatchCommand(name);
    EXPECT_EQ(outcome.kind, kind) << "\"" << name << "\"";
    if (kind == Kind::NotFound) {
      EXPECT_NE(outcome.error.find("not found"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace duskvane
