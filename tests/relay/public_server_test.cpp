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

TEST_F(PublicRelay, AFloodFromManyClientsAndARestartLeaveAStrangersAllowancesSpent) {
  // Behind a proxy (this test, from loopback) each request names its client, so one test
  // can be a crowd: IPv6 clients of one /64, and many IPv4 ones.
  auto settings = env({"DUSKVANE_RELAY_TRUSTED_PROXIES=127.0.0.1", "DUSKVANE_RELAY_PUBLIC_OUTBOX=1"});
  relay = startRelayProgram(settings, {}, port, (dir / "relay.log").string());
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  auto from = [&](const std::string& who, const std::string& to, int scenario) {
    auto answer = client.Post("/send-email", {{"Origin", "duskvaneos://app"}, {"X-Forwarded-For", who}},
                              R"({"to":")" + to + R"(","scenario":)" + std::to_string(scenario) +
                                  R"(,"name":"","sex":""})",
                              "application/json");
    return answer ? answer->status : -1;
  };
  auto taken = [](const std::vector<int>& statuses) { return std::count(statuses.begin(), statuses.end(), 200); };
  // The stranger's day is spent: 6 codes and 4 story mails, from one client.
  std::vector<int> stranger;
  for (int i = 0; i < 12; ++i) stranger.push_back(from("203.0.113.5", "stranger@example.org", i < 7 ? 1 : 2));
  EXPECT_EQ(taken(stranger), 10);

  // A thousand addresses of one /64 are one client: its minute's 20 requests, no more.
  std::vector<int> network;
  for (int i = 1; i <= 1000; ++i) {
    char address[64];
    std::snprintf(address, sizeof address, "2001:db8:77:1:%x:%x::1", i / 256, i % 256);
    network.push_back(from(address, "flood" + std::to_string(i) + "@example.org", 1));
  }
  EXPECT_EQ(taken(network), 20);
  EXPECT_EQ(std::count(network.begin(), network.end(), 429), 980);

  relay->signalAndWait(SIGTERM);
  relay = startRelayProgram(settings, {}, port, (dir / "relay.log").string());
  // Many clients, each to an address of its own, all taken: they push nothing out.
  std::vector<int> crowd;
  for (int i = 0; i < 120; ++i)
    crowd.push_back(from("198.51.100." + std::to_string(1 + i),
                         "crowd" + std::to_string(i) + "@example.org", 2));
  EXPECT_EQ(taken(crowd), 120);
  for (int scenario : {1, 2, 3, 4})
    EXPECT_EQ(from("192.0.2.1", "Stranger@Example.org.", scenario), 429) << "scenario " << scenario;
}

}  // namespace
