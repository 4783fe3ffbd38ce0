/*
 * Writes small JSON settings files and hands their paths to loadConfig, checking the values that
 * come back and the wording of the errors it throws. Variables set in the process environment take
 * precedence over the file. They outlive a single call, so the fixture clears them after each
 * test, together with its folder.
 */
#include "config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace relay {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running at the same time out of each other's folder.
    dir = std::filesystem::temp_directory_path() / ("relay-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    ::unsetenv("DUSKVANE_RELAY_PORT");
    ::unsetenv("DUSKVANE_RELAY_ALLOWED_ORIGINS");
    ::unsetenv("DUSKVANE_RELAY_ANNOUNCE");
    std::filesystem::remove_all(dir);
  }
  // Each call overwrites the same relay.json, so a path returned earlier then leads to the new
  // text.
  std::string file(const std::string& text) {
    auto path = dir / "relay.json";
    std::ofstream(path) << text;
    return path.string();
  }
  std::filesystem::path dir;
};

TEST_F(ConfigTest, TheFileSetsAndTheEnvironmentOverrides) {
  ::unsetenv("DUSKVANE_RELAY_ANNOUNCE");
  auto config = loadConfig(file(
      R"({"port": 9000, "allowed_origins": ["duskvaneos://app", "http://127.0.0.1:5000"], "announce_mails": false})"));
  EXPECT_EQ(config.port, 9000);
  EXPECT_FALSE(config.announceMails);
  EXPECT_EQ(config.allowedOrigins, (std::vector<std::string>{"duskvaneos://app", "http://127.0.0.1:5000"}));

  ::setenv("DUSKVANE_RELAY_PORT", "9100", 1);
  ::setenv("DUSKVANE_RELAY_ALLOWED_ORIGINS", " duskvaneos://app , http://localhost:5000,", 1);
  ::setenv("DUSKVANE_RELAY_ANNOUNCE", "1", 1);
  // The file still says 9000 and false, so 9100 and true can only come from the environment. The
  // list of origins is split at commas, its blanks are trimmed and the empty piece after the last
  // comma is dropped.
  config = loadConfig(file(R"({"port": 9000, "announce_mails": false})"));
  EXPECT_EQ(config.port, 9100);
  EXPECT_TRUE(config.announceMails);
  EXPECT_EQ(config.allowedOrigins, (std::vector<std::string>{"duskvaneos://app", "http://localhost:5000"}));
}

TEST_F(ConfigTest, BadSettingsAreNamed) {
  // Limits that depend on each other are checked too: of 5 mails a day 3 must stay free for story
  // mails, which leaves at most 2 for codes.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"prot": 9000})", "unknown setting \"prot\""},
      {R"({"port": 70000})", "port must be a whole number"},
      {R"({"port": "x"})", "port must be a whole number"},
      {R"({"announce_mails": 2})", "announce_mails must be a whole number from 0 to 1"},
      // The day's bound per address counts the last 24 hours' mails from the queue.
      {R"({"retention_hours": 23})", "retention_hours must be a whole number from 24"},
      {R"({"allowed_origins": " , "})", "allowed_origins must name at least one origin"},
      {R"([1])", "is not a JSON object"},
      {R"({"ipv6_client_prefix": 16})", "ipv6_client_prefix must be a whole number from 32 to 128"},
      {R"({"recipient_codes_per_day": 8})", "recipient_codes_per_day (8) must leave at least 3 story mails a day"},
      {R"({"recipient_mails_per_day": 5, "recipient_codes_per_day": 3})", "set it to at most 2"},
  };
  for (const auto& [text, message] : cases) {
    try {
      loadConfig(file(text));
      ADD_FAILURE() << text << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << text << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace relay
