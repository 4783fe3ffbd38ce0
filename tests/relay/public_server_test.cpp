// The relay as a public server: it will not quietly keep the public's mails in a folder,
// and one address gets at most so many mails a day, whoever asks, across restarts.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <map>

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
  // Codes first, as many as anyone asks for: they have 6, and the story's 4 are still there:
  // mail 2 twice, mails 3 and 4 once each.
  EXPECT_EQ(taken(1, 12), 6);
  EXPECT_EQ(taken(2, 8), 2);
  EXPECT_EQ(taken(3, 4), 1);
  EXPECT_EQ(taken(4, 4), 1);
  relay->signalAndWait(SIGTERM);
  relay = startRelayProgram(env({"DUSKVANE_RELAY_CLIENT_PER_MINUTE=1000"}), {}, port, (dir / "relay.log").string());
  for (int scenario : {1, 2, 3, 4}) {
    auto refused = mail("stranger@example.org.", scenario);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429) << "scenario " << scenario << " after a restart";
    long long wait = std::atoll(refused->get_header_value("Retry-After").c_str());
    // Mails 3 and 4 wait for the next UTC day, the others a day from the first mail.
    EXPECT_GT(wait, scenario >= 3 ? 0 : 86000);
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
  // The stranger's day is spent: 6 codes and 4 story mails (mail 2 twice, 3 and 4 once), from
  // one client.
  std::vector<int> stranger;
  for (int i = 0; i < 12; ++i)
    stranger.push_back(from("203.0.113.5", "stranger@example.org", i < 7 ? 1 : i < 10 ? 2 : i - 7));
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

// Behind a proxy, a client named in X-Forwarded-For: its mail request's status and
// Retry-After ("" when none).
struct Answer {
  int status = -1;
  std::string retryAfter;
};
Answer mailFrom(httplib::Client& client, const std::string& who, const std::string& to, int scenario = 2) {
  auto answer =
      client.Post("/send-email", {{"Origin", "duskvaneos://app"}, {"X-Forwarded-For", who}},
                  R"({"to":")" + to + R"(","scenario":)" + std::to_string(scenario) + R"(,"name":"","sex":""})",
                  "application/json");
  if (!answer) return {};
  return {answer->status, answer->get_header_value("Retry-After")};
}

std::string ipv6Of(int network, int subnet) {
  char address[64];
  std::snprintf(address, sizeof address, "2001:db8:%x:%x::1", network, subnet);
  return address;
}

// The clients' table holds one entry per client and, full, forgets the one seen least
// recently: a flood of a /48's many /64s neither locks out a new player nor one already
// known, and the /48 as a whole is held to one network's budget.
TEST_F(PublicRelay, AFloodOfManyNetworksOfOneSiteLocksNoOneElseOut) {
  relay = startRelayProgram(env({"DUSKVANE_RELAY_TRUSTED_PROXIES=127.0.0.1", "DUSKVANE_RELAY_PUBLIC_OUTBOX=1",
                                 "DUSKVANE_RELAY_CLIENT_PER_MINUTE=3", "DUSKVANE_RELAY_CLIENT_TABLE_SIZE=100",
                                 "DUSKVANE_RELAY_NETWORK_PER_MINUTE=200"}),
                            {}, port, (dir / "relay.log").string());
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  ASSERT_EQ(mailFrom(client, "198.51.100.7", "known@example.org").status, 200) << "a player already known";
  // 500 /64s of one /48, three requests each (each to a stranger, each refused for its body
  // if not for its budget): five times as many clients as the table holds.
  std::map<int, int> statuses;
  for (int subnet = 0; subnet < 500; ++subnet)
    for (int i = 0; i < 3; ++i) ++statuses[mailFrom(client, ipv6Of(0x48, subnet), "not an address").status];
  EXPECT_EQ(statuses[400], 200) << "the network's 200 requests a minute";
  EXPECT_EQ(statuses[429], 1300);
  // The known player (its entry pushed out long ago, or not) and a new one: under budget, in.
  EXPECT_EQ(mailFrom(client, "198.51.100.7", "known2@example.org").status, 200);
  EXPECT_EQ(mailFrom(client, "203.0.113.50", "new@example.org").status, 200);
  EXPECT_EQ(mailFrom(client, ipv6Of(0x49, 1), "other-site@example.org").status, 200) << "another /48";
  Answer site = mailFrom(client, ipv6Of(0x48, 999), "again@example.org");
  EXPECT_EQ(site.status, 429) << "a new /64 of the flooding /48";
  EXPECT_GT(std::atoll(site.retryAfter.c_str()), 0);

  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_LE(metric(metrics->body, R"(duskvaneos_relay_rate_table_keys{table="clients"})"), 100);
  EXPECT_EQ(metric(metrics->body, R"(duskvaneos_relay_requests_total{code="429",reason="network_rate"})"), 1301);
  EXPECT_EQ(metric(metrics->body, R"(duskvaneos_relay_bound{bound="client_table_size"})"), 100);
}

// Past the mails one network may have an hour (an IPv6 /48, an IPv4 /24 with a higher
// bound), or all clients together, or past the queue's depth, a mail is answered 503 with
// Retry-After, and what was refused counts against none of them.
TEST_F(PublicRelay, NetworksAndEveryoneTogetherHaveTheirMailsAnHourAndTheQueueItsDepth) {
  auto settings = env({"DUSKVANE_RELAY_TRUSTED_PROXIES=127.0.0.1", "DUSKVANE_RELAY_PUBLIC_OUTBOX=1",
                       "DUSKVANE_RELAY_IPV6_NETWORK_MAILS_PER_HOUR=10", "DUSKVANE_RELAY_IPV4_NETWORK_MAILS_PER_HOUR=15",
                       "DUSKVANE_RELAY_MAILS_PER_HOUR=30"});
  relay = startRelayProgram(settings, {}, port, (dir / "relay.log").string());
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  auto taken = [&](const std::vector<std::string>& from, const std::string& tag, std::string* refusedWait = nullptr) {
    int accepted = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
      Answer answer = mailFrom(client, from[i], tag + std::to_string(i) + "@example.org");
      accepted += answer.status == 200;
      if (answer.status != 200) {
        EXPECT_EQ(answer.status, 503) << from[i];
        if (refusedWait) *refusedWait = answer.retryAfter;
      }
    }
    return accepted;
  };
  // 40 /64s of one /48, two mails each to strangers.
  std::vector<std::string> site;
  for (int subnet = 0; subnet < 40; ++subnet) site.insert(site.end(), 2, ipv6Of(0x50, subnet));
  std::string wait;
  EXPECT_EQ(taken(site, "six", &wait), 10);
  EXPECT_GT(std::atoll(wait.c_str()), 0);
  EXPECT_LE(std::atoll(wait.c_str()), 3960) << "an hour and at most a tenth of it";
  // Refused for its recipient (mail 3 twice to one address) counts for nothing.
  EXPECT_EQ(mailFrom(client, "198.51.100.1", "once@example.org", 3).status, 200);
  EXPECT_EQ(mailFrom(client, "198.51.100.1", "once@example.org", 3).status, 429);
  // One /24: 20 clients, a mail each; 14 more fit beside the one above.
  std::vector<std::string> carrier;
  for (int host = 2; host < 22; ++host) carrier.push_back("198.51.100." + std::to_string(host));
  EXPECT_EQ(taken(carrier, "four"), 14);
  // Everyone together: 25 so far, 5 more of the hour's 30, from networks of their own.
  std::vector<std::string> crowd;
  for (int n = 1; n <= 10; ++n) crowd.push_back("10." + std::to_string(n) + ".0.1");
  EXPECT_EQ(taken(crowd, "crowd", &wait), 5);
  EXPECT_GT(std::atoll(wait.c_str()), 0);

  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  const std::string& text = metrics->body;
  EXPECT_EQ(metric(text, R"(duskvaneos_relay_requests_total{code="503",reason="network_mails"})"), 70 + 6);
  EXPECT_EQ(metric(text, R"(duskvaneos_relay_requests_total{code="503",reason="relay_mails"})"), 5);
  EXPECT_EQ(metric(text, "duskvaneos_relay_mails_last_hour"), 30);
  EXPECT_EQ(metric(text, R"(duskvaneos_relay_bound{bound="ipv6_network_mails_per_hour"})"), 10);
  EXPECT_EQ(metric(text, R"(duskvaneos_relay_bound{bound="ipv4_network_mails_per_hour"})"), 15);
  EXPECT_EQ(metric(text, R"(duskvaneos_relay_bound{bound="mails_per_hour"})"), 30);

  // A restart counts the hour's mails from the queue.
  relay->signalAndWait(SIGTERM);
  relay = startRelayProgram(settings, {}, port, (dir / "relay.log").string());
  httplib::Client after("127.0.0.1", port);
  EXPECT_EQ(mailFrom(after, "192.0.2.1", "after@example.org").status, 503);
}

TEST_F(PublicRelay, PastTheQueuesDepthAMailIsAnswered503) {
  // A mail server that is not there: the mails stay waiting.
  relay =
      startRelayProgram(env({"DUSKVANE_RELAY_TRUSTED_PROXIES=127.0.0.1", "DUSKVANE_RELAY_SMTP_URL=smtp://127.0.0.1:9",
                             "DUSKVANE_RELAY_SMTP_REQUIRE_TLS=0", "DUSKVANE_RELAY_MAX_QUEUE_DEPTH=3"}),
                        {}, port, (dir / "relay.log").string());
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(mailFrom(client, "192.0.2." + std::to_string(i + 1), "w" + std::to_string(i) + "@example.org").status,
              200);
  Answer full = mailFrom(client, "192.0.2.9", "late@example.org");
  EXPECT_EQ(full.status, 503);
  EXPECT_EQ(full.retryAfter, "60");
  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metric(metrics->body, "duskvaneos_relay_queue_depth"), 3);
  EXPECT_EQ(metric(metrics->body, R"(duskvaneos_relay_bound{bound="max_queue_depth"})"), 3);
}

}  // namespace
