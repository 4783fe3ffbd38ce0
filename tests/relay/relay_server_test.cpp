/*
 * Runs the relay inside the test process and drives its HTTP interface as a game page would,
 * checking statuses, JSON bodies, CORS headers and `Retry-After`. Each test builds its own
 * `RunningRelay` from the defaults, changing limits beforehand where a default would get in the
 * way, so no allowance carries over between tests. Requests go through an httplib client, and the
 * queue's pending count then usually confirms that accepted mails were stored and refused ones
 * were not. The limit tests separate what one client may ask for from what one address may
 * receive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "mail_message.hpp"
#include "relay_fixture.hpp"

namespace relay {
namespace {

// Parsing without exceptions turns a body that is not JSON into a discarded value, which a test
// can report. The result must hold a response, since it is dereferenced unchecked.
nlohmann::json bodyOf(const httplib::Result& result) { return nlohmann::json::parse(result->body, nullptr, false); }

// Serialising escapes quotes and line breaks, so an address with CRLF in it is still valid JSON
// and gets as far as the address check.
std::string request(const std::string& to, int scenario, const std::string& name = "", const std::string& sex = "") {
  return nlohmann::json{{"to", to}, {"scenario", scenario}, {"name", name}, {"sex", sex}}.dump();
}

TEST(RelayApi, GoodRequestsAreQueuedAndAnswered) {
  RunningRelay relay(RunningRelay::defaults());
  auto client = relay.client();
  // Each mail goes to an address of its own, p1 to p4, so no recipient's allowance is touched
  // twice. Only mail 4 carries a name and a form of address.
  for (int scenario = 1; scenario <= 4; ++scenario) {
    auto result = client.Post("/send-email", fromPage(),
                              request("p" + std::to_string(scenario) + "@example.org", scenario,
                                      scenario == 4 ? "李四" : "", scenario == 4 ? "先生" : ""),
                              "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    auto body = bodyOf(result);
    EXPECT_EQ(body["success"], true);
    // This has to be asked before the key is read with `[]`, which would insert it into the object
    // when it is missing.
    EXPECT_EQ(body.contains("verificationCode"), scenario == 1);
    EXPECT_EQ(body["subject"], templateFor(scenario).subject) << "the subject of the mail that was taken";
    if (scenario == 1) {
      EXPECT_EQ(body["verificationCode"].get<std::string>().size(), 6u);
    }
    EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), "duskvaneos://app");
    // Browsers hide `Retry-After` from a page of another origin unless the answer names it here.
    EXPECT_EQ(result->get_header_value("Access-Control-Expose-Headers"), "Retry-After");
  }
  EXPECT_EQ(relay.queue().count("pending"), 4);
}

TEST(RelayApi, RefusalsAreJsonWithAReasonAndQueueNothing) {
  RelayConfig config = RunningRelay::defaults();
  // Small enough for a short oversize case, yet above the overlong address: 305 characters of
  // address and 41 of JSON around it make 346, so that case fails for the address and not for the
  // size.
  config.maxBodyBytes = 512;
  RunningRelay relay(config);
  auto client = relay.client();
  // `message` is only a fragment that the answer's text must contain, and `what` names the case
  // when a check fails.
  struct Case {
    const char* what;
    std::string path, body, type;
    int status;
    const char* message;
  };
  // Each row has a single fault, so the expected status can come from that check alone. The
  // oversize body, for one, is a good request behind 600 spaces, which JSON allows.
  const Case cases[] = {
      {"malformed JSON", "/send-email", "{\"to\":", "application/json", 400, "not valid JSON"},
      {"wrong type", "/send-email", R"({"to":"a@b.cd","scenario":"2","name":"","sex":""})", "application/json", 400,
       "whole number"},
      {"missing field", "/send-email", R"({"to":"a@b.cd","scenario":2,"name":""})", "application/json", 400, "missing"},
      {"unknown scenario", "/send-email", request("a@b.cd", 9), "application/json", 400, "1, 2, 3 or 4"},
      {"bad address", "/send-email", request("nobody", 1), "application/json", 400, "not a valid e-mail"},
      {"overlong address", "/send-email", request(std::string(300, 'a') + "@b.cd", 1), "application/json", 400,
       "too long"},
      {"CRLF in the address", "/send-email", request("a@b.cd\r\nBcc: y@z.w", 1), "application/json", 400, "control"},
      {"a name outside the ending", "/send-email", request("a@b.cd", 2, "x"), "application/json", 400, "only used by"},
      {"oversize body", "/send-email", std::string(600, ' ') + request("a@b.cd", 1), "application/json", 413,
       "too large"},
      {"not JSON content", "/send-email", request("a@b.cd", 1), "text/plain", 415, "application/json"},
      {"unknown path", "/send", request("a@b.cd", 1), "application/json", 404, "no such path"},
  };
  for (const auto& c : cases) {
    auto result = client.Post(c.path, fromPage(), c.body, c.type);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->status, c.status) << c.what;
    auto body = bodyOf(result);
    // Stops here because looking up a key in a discarded value would throw and hide which case
    // failed.
    ASSERT_FALSE(body.is_discarded()) << c.what << ": " << result->body;
    EXPECT_EQ(body["success"], false) << c.what;
    EXPECT_NE(body["message"].get<std::string>().find(c.message), std::string::npos)
        << c.what << ": " << body["message"];
  }
  EXPECT_EQ(relay.queue().count("pending"), 0);
}

TEST(RelayCors, OnlyTheAllowedOriginsGetThrough) {
  RunningRelay relay(RunningRelay::defaults());
  auto client = relay.client();
  for (const std::string origin : {"duskvaneos://app", "http://duskvane.test"}) {
    auto preflight = client.Options("/send-email", {{"Origin", origin},
                                                    {"Access-Control-Request-Method", "POST"},
                                                    {"Access-Control-Request-Headers", "content-type"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    // The answer repeats the one origin that asked, not a wildcard or the whole list.
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Methods"), "POST");
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
  }
  auto preflight =
      client.Options("/send-email", {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "POST"}});
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 403);
  EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
  // The POST is refused by the relay itself as well, since a client need not send a preflight
  // first.
  auto post = client.Post("/send-email", fromPage("http://evil.example"), request("a@b.cd", 1), "application/json");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);
  EXPECT_FALSE(post->has_header("Access-Control-Allow-Origin"));
  EXPECT_EQ(relay.queue().count("pending"), 0);
}

TEST(RelayLimits, ABurstFromOneClientIsCutOffWithRetryAfter) {
  RelayConfig config = RunningRelay::defaults();
  // Each request goes to a different address and the recipient limit is raised too, so only the
  // client limit can refuse.
  config.clientRequestsPerMinute = 5;
  config.recipientMailsPerHour = 100;
  RunningRelay relay(config);
  // Twenty requests from four connections at once (fewer than the server's queue of waiting
  // connections, so the test measures the limiter and not the kernel).
  std::vector<std::thread> senders;
  // Sized in advance and written without a lock: sender 0 fills entries 0 to 4, sender 1 fills 5
  // to 9, and so on. They are read only after all threads are joined.
  std::vector<int> statuses(20);
  std::vector<int> waits(20);
  for (int sender = 0; sender < 4; ++sender)
    senders.emplace_back([&, sender] {
      // One client per thread gives each sender its own connection, while the relay still sees a
      // single address.
      auto client = relay.client();
      for (int i = sender * 5; i < sender * 5 + 5; ++i) {
        auto result =
            client.Post("/send-email", fromPage(), request("r" + std::to_string(i) + "@b.cd", 1), "application/json");
        // A request without an answer is stored as -1, so it is in neither count and the sums
        // below fail.
        statuses[i] = result ? result->status : -1;
        if (result && result->status == 429) waits[i] = std::stoi(result->get_header_value("Retry-After"));
      }
    });
  for (auto& sender : senders) sender.join();
  // Which five get through depends on timing, so only the totals are checked.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 5);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 15);
  for (int i = 0; i < 20; ++i)
    if (statuses[i] == 429) {
      EXPECT_GT(waits[i], 0);
      // 60 seconds plus a tenth, 6, gives 66.
      EXPECT_LE(waits[i], 66) << "a minute and at most a tenth of it";
    }
  EXPECT_EQ(relay.queue().count("pending"), 5);
}

TEST(RelayLimits, OneRecipientGetsOnlySoManyMails) {
  RelayConfig config = RunningRelay::defaults();
  // Well above the nine requests sent here, so each 429 comes from the recipient's limit.
  config.clientRequestsPerMinute = 100;
  config.recipientMailsPerHour = 3;
  RunningRelay relay(config);
  auto client = relay.client();
  std::vector<int> statuses;
  for (int i = 0; i < 5; ++i)
    statuses.push_back(client.Post("/send-email", fromPage(), request("same@b.cd", 1), "application/json")->status);
  // Sent one after another, so the order is certain: three taken, then two refused. Another
  // address still has its full allowance.
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429, 429}));
  EXPECT_EQ(client.Post("/send-email", fromPage(), request("other@b.cd", 1), "application/json")->status, 200);

  // However many codes were asked for, the story's mails to that address still go out.
  for (int scenario : {2, 3, 4})
    EXPECT_EQ(client
                  .Post("/send-email", fromPage(), request("same@b.cd", scenario, scenario == 4 ? "李" : ""),
                        "application/json")
                  ->status,
              200)
        << "scenario " << scenario;
}

TEST(RelayLimits, ThirtyClientsAtOnceToOneAddressGetExactlyItsAllowance) {
  RelayConfig config = RunningRelay::defaults();
  config.clientRequestsPerMinute = 1000;
  // The 30 threads may all be connected at once, so the cap on connections must not turn some away
  // before the limit under test is reached.
  config.maxConnectionsPerClient = 64;  // loopback is one client
  RunningRelay relay(config);
  // Asked all at once, the requests are stored in groups: each group counts in order.
  std::vector<std::thread> senders;
  std::atomic<int> taken{0}, refused{0};
  for (int i = 0; i < 30; ++i)
    senders.emplace_back([&] {
      auto client = relay.client();
      auto result = client.Post("/send-email", fromPage(), request("Same@B.cd", 2), "application/json");
      if (result && result->status == 200) ++taken;
      // Only a wait of nearly a day, 86,400 seconds, counts as the expected refusal. A 429 from a
      // limit per minute or per hour would leave the total short of 28.
      if (result && result->status == 429 && std::stoi(result->get_header_value("Retry-After")) > 86000) ++refused;
    });
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(taken, 2) << "mail 2's share of the story's mails of a day";
  EXPECT_EQ(refused, 28);
  EXPECT_EQ(relay.queue().count("pending"), 2);
}

TEST(RelayLimits, TheLaterStoryMailsGoOutOncePerDayAndAddress) {
  RunningRelay relay(RunningRelay::defaults());
  auto client = relay.client();
  // Mail 4 is accepted right after mail 3 was refused as a repeat, so each of the two has its own
  // daily allowance.
  for (int scenario : {3, 4}) {
    std::string body = request("hero@b.cd", scenario, scenario == 4 ? "李" : "", scenario == 4 ? "女士" : "");
    EXPECT_EQ(client.Post("/send-email", fromPage(), body, "application/json")->status, 200);
    auto again = client.Post("/send-email", fromPage(), body, "application/json");
    EXPECT_EQ(again->status, 429);
    EXPECT_NE(bodyOf(again)["message"].get<std::string>().find("already sent"), std::string::npos);
    EXPECT_GT(std::stoi(again->get_header_value("Retry-After")), 0);
  }
  // Another address may still have them.
  EXPECT_EQ(client.Post("/send-email", fromPage(), request("other@b.cd", 3), "application/json")->status, 200);
  // One each of mails 3 and 4 to the first address and one mail 3 to the other. The two repeats
  // add nothing.
  EXPECT_EQ(relay.queue().count("pending"), 3);
}

// A stranger's requests for mail 2 to a player's address spend mail 2's allowance, which
// they delivered to that mailbox, but never the player's own mails 3 and 4.
TEST(RelayLimits, MailTwoAskedForByAnotherLeavesThePlayersLaterMails) {
  RunningRelay relay(RunningRelay::defaults());
  auto client = relay.client();
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i)
    statuses.push_back(client.Post("/send-email", fromPage(), request("player@b.cd", 2), "application/json")->status);
  // The allowance is two a day for mail 2, so the third and fourth are refused.
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 429, 429}));
  // The changed capitals here and the trailing dot in the next request must not stop the mails,
  // and the loop below shows that such spellings share one allowance.
  EXPECT_EQ(client.Post("/send-email", fromPage(), request("Player@B.cd", 3), "application/json")->status, 200);
  EXPECT_EQ(
      client.Post("/send-email", fromPage(), request("player@b.cd.", 4, "李", "女士"), "application/json")->status,
      200);
  // Mail 3 once a day, however the address is spelt.
  for (const char* spelling : {"player@b.cd", "PLAYER@b.cd", "pLayer@B.CD."})
    EXPECT_EQ(client.Post("/send-email", fromPage(), request(spelling, 3), "application/json")->status, 429)
        << spelling;
  // Two of mail 2, one of mail 3 and one of mail 4. The five refused requests are not in the
  // queue.
  EXPECT_EQ(relay.queue().count("pending"), 4);
}

}  // namespace
}  // namespace relay
