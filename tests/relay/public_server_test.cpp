// The relay as a public server: it will not quietly keep the public's mails in a folder,
// and one address gets at most so many mails a day, whoever asks, across restarts.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "relay_process.hpp"

namespace fs = std::filesystem;

namespace {

class PublicRelay : public RelayProgramTest {
 protected:
  PublicRelay() : RelayProgramTest("relay-public") {}

  httplib::Result mail(const std::string& to, int scenario) {
    httplib::Client client("127.0.0.1", port);
    return client.Post("/send-email", {{"Origin", "duskvaneos://app"}},
                       R"({"to":")" + to + R"(","scenario":)" + std::to_string(scenario) + R"(,"name":"","sex":""})",
                       "application/json");
  }
};

TEST_F(PublicRelay, AnOpenRelayWithNoMailServerDoesNotStartUnlessToldTo) {
  struct Case {
    const char* what;
    std::vector<std::string> settings;
    bool starts;
  } cases[] = {
      {"listening on every address", {"DUSKVANE_RELAY_LISTEN=0.0.0.0"}, false},
      {"listening on every IPv6 address", {"DUSKVANE_RELAY_LISTEN=::"}, false},
      {"behind a proxy", {"DUSKVANE_RELAY_TRUSTED_PROXIES=127.0.0.1"}, false},
      {"told to keep the outbox", {"DUSKVANE_RELAY_LISTEN=0.0.0.0", "DUSKVANE_RELAY_PUBLIC_OUTBOX=1"}, true},
      {"with a mail server", {"DUSKVANE_RELAY_LISTEN=0.0.0.0", "DUSKVANE_RELAY_SMTP_URL=smtp://127.0.0.1:9"}, true},
      {"on loopback alone", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "relay.log");
    relay = std::make_unique<Process>(std::vector<std::string>{RELAY_BINARY}, env(c.settings),
                                      (dir / "relay.log").string());
    if (c.starts) {
      EXPECT_TRUE(waitFor([&] { return listening(port); }, std::chrono::seconds(10))) << log();
      EXPECT_EQ(relay->signalAndWait(SIGTERM), 0);
    } else {
      EXPECT_EQ(relay->wait(), 78) << "the status of refused settings, which its units do not restart";
      EXPECT_NE(log().find("not starting"), std::string::npos) << log();
      EXPECT_NE(log().find("DUSKVANE_RELAY_SMTP_URL"), std::string::npos) << log();
      EXPECT_NE(log().find("DUSKVANE_RELAY_PUBLIC_OUTBOX=1"), std::string::npos) << log();
    }
  }
}

TEST_F(PublicRelay, OneAddressGetsTenMailsADayCodesNeverBlockTheStoryAndARestartForgetsNone) {
  // The client budget is raised so that only the recipient's allowances are measured.
  relay = startRelayProgram(env({"DUSKVANE_RELAY_CLIENT_PER_MINUTE=1000"}), {}, port, (dir / "relay.log").string());
  // One mailbox, however spelt: cases, and the root's full stop ending the domain.
  const char* spellings[] = {"stranger@example.org", "Stranger@Example.org", "STRANGER@EXAMPLE.ORG",
                             "stranger@example.org."};
  auto taken = [&](int scenario, int asked) {
    int accepted = 0;
    for (int i = 0; i < asked; ++i) {
      auto answer = mail(spellings[i % 4], scenario);
      if (!answer) return -1;
      accepted += answer->status == 200;
    }
    return accepted;
  };
  // Codes first, as many as anyone asks for: they have 6, and the story's 4 are still there.
  EXPECT_EQ(taken(1, 12), 6);
  EXPECT_EQ(taken(2, 8), 4);
  relay->signalAndWait(SIGTERM);
  relay = startRelayProgram(env({"DUSKVANE_RELAY_CLIENT_PER_MINUTE=1000"}), {}, port, (dir / "relay.log").string());
  for (int scenario : {1, 2}) {
    auto refused = mail("stranger@example.org.", scenario);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429) << "scenario " << scenario << " after a restart";
    long long wait = std::atoll(refused->get_header_value("Retry-After").c_str());
    EXPECT_GT(wait, 86000);
    EXPECT_LE(wait, 86400);
  }
  EXPECT_EQ(mail("friend@example.org", 1)->status, 200) << "another address has its own day";
}

}  // namespace
