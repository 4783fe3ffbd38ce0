// The relay as a program against a mail server that answers each recipient as the test tells
// it: refusals, replies slow but in time, tarpits, and the relay stopped in the middle.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "relay_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct QueueRow {
  std::string state;
  int attempts = 0;
  std::string lastError;
};

class SmtpReplies : public RelayWithMailServerTest {
 protected:
  SmtpReplies() : RelayWithMailServerTest("relay-replies") {}

  void post(const std::string& to) {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Post("/send-email", {{"Origin", "duskvaneos://app"}},
                              nlohmann::json{{"to", to}, {"scenario", 2}, {"name", ""}, {"sex", ""}}.dump(),
                              "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
  }

  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5, 0);
    return client.Get(path);
  }

  // How many times the server has taken a mail to each address.
  std::map<std::string, int> received() {
    std::map<std::string, int> counts;
    if (!fs::exists(dir / "received")) return counts;
    for (const auto& entry : fs::directory_iterator(dir / "received")) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      nlohmann::json mail = nlohmann::json::parse(in);
      for (const auto& to : mail["to"]) ++counts[to.get<std::string>()];
    }
    return counts;
  }
  int receivedTotal() {
    int total = 0;
    for (const auto& [to, count] : received()) total += count;
    return total;
  }

  // How many times the server was asked RCPT TO for each address.
  std::map<std::string, int> asked() {
    std::map<std::string, int> counts;
    std::ifstream in(dir / "received" / "rcpt.log");
    for (std::string line; std::getline(in, line);) ++counts[nlohmann::json::parse(line)["to"].get<std::string>()];
    return counts;
  }

  // The relay's queue as it is on disk, by recipient.
  std::map<std::string, QueueRow> queue() {
    std::map<std::string, QueueRow> rows;
    sqlite3* db = nullptr;
    std::string path = (dir / "data" / "queue.sqlite3").string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return rows;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT recipient, state, attempts, last_error FROM mails", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto text = [&](int column) {
          const unsigned char* value = sqlite3_column_text(stmt, column);
          return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
        };
        rows[text(0)] = {text(1), sqlite3_column_int(stmt, 2), text(3)};
      }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
  }
};

TEST_F(SmtpReplies, ARefusalIsAskedOnceAndGivenUpWithTheServersWordsWhileA4xxIsRetried) {
  startServer({"unknown@example.org=refuse-rcpt", "perm'carol@example.org=refuse-rcpt",
               "policy@example.org=refuse-data", "later@example.org=defer-rcpt", "garbled@example.org=garble-data"});
  // A line that is no reply is waited past, as for no reply at all.
  startRelay({"DUSKVANE_RELAY_SMTP_DATA_END_TIMEOUT=2"});
  for (const char* to : {"unknown@example.org", "perm'carol@example.org", "policy@example.org", "later@example.org",
                         "garbled@example.org", "good@example.org"})
    post(to);
  // The deferred mails asked again and again: retries of 1 and 2 s have had time to come
  // round.
  ASSERT_TRUE(waitFor([&] { return asked()["later@example.org"] >= 3 && asked()["garbled@example.org"] >= 2; }, 20s))
      << log();
  ASSERT_TRUE(waitFor([&] { return queue()["good@example.org"].state == "sent"; }, 10s)) << log();

  struct Refusal {
    const char* to;
    const char* at;
    const char* reply;
  };
  for (const Refusal& refusal :
       {Refusal{"unknown@example.org", "RCPT TO", "550 5.1.1 <address>: Recipient address rejected: User unknown"},
        // Every character of the address goes, the apostrophe too.
        Refusal{"perm'carol@example.org", "RCPT TO", "550 5.1.1 <address>: Recipient address rejected: User unknown"},
        Refusal{"policy@example.org", "the end of the data", "550 5.7.1 Message to <address> refused by policy"}}) {
    SCOPED_TRACE(refusal.to);
    QueueRow row = queue()[refusal.to];
    EXPECT_EQ(row.state, "failed");
    EXPECT_EQ(row.attempts, 1);
    EXPECT_EQ(asked()[refusal.to], 1);
    EXPECT_NE(row.lastError.find(refusal.at), std::string::npos) << row.lastError;
    EXPECT_NE(row.lastError.find(refusal.reply), std::string::npos) << row.lastError;
    EXPECT_EQ(row.lastError.find('@'), std::string::npos) << row.lastError;
  }
  QueueRow later = queue()["later@example.org"];
  EXPECT_EQ(later.state, "pending");
  EXPECT_NE(later.lastError.find("451 4.3.0 Try again later"), std::string::npos) << later.lastError;
  // A reply that cannot be read is no refusal.
  QueueRow garbled = queue()["garbled@example.org"];
  EXPECT_EQ(garbled.state, "pending");
  EXPECT_NE(garbled.lastError.find("no reply to the end of the data within 2 s"), std::string::npos)
      << garbled.lastError;
  EXPECT_EQ(received(), (std::map<std::string, int>{{"good@example.org", 1}}));

  auto metrics = get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metric(metrics->body, "duskvaneos_relay_delivery_refusals_total"), 3);
  EXPECT_EQ(metric(metrics->body, "duskvaneos_relay_delivery_give_ups_total"), 0);
  EXPECT_GE(metric(metrics->body, "duskvaneos_relay_delivery_retries_total"), 4);
  EXPECT_EQ(metric(metrics->body, "duskvaneos_relay_deliveries_total"), 1);
  std::string logged = log();
  for (const char* to : {"unknown@", "carol@", "policy@", "later@", "garbled@", "good@"})
    EXPECT_EQ(logged.find(to), std::string::npos) << logged;
}

TEST_F(SmtpReplies, EachReplyHasItsOwnTimeTheEndOfTheDataALongerOne) {
  // Replies within their times are waited for, however long the transaction takes as a whole
  // (a slow RCPT, then a data end slower than any single command may be); a reply that
  // does not come within its time ends that attempt alone.
  startServer({"slow-rcpt@example.org=stall-rcpt:1.5", "slow-end@example.org=stall-data:5",
               "both@example.org=stall-rcpt:1.5", "tarpit@example.org=stall-rcpt:60"});
  startRelay({"DUSKVANE_RELAY_SMTP_COMMAND_TIMEOUT=3", "DUSKVANE_RELAY_SMTP_DATA_END_TIMEOUT=10"});
  for (const char* to : {"slow-rcpt@example.org", "slow-end@example.org", "tarpit@example.org"}) post(to);
  ASSERT_TRUE(waitFor([&] { return queue()["tarpit@example.org"].attempts >= 1; }, 15s)) << log();
  ASSERT_TRUE(waitFor([&] { return receivedTotal() >= 2; }, 15s)) << log();
  EXPECT_EQ(received(), (std::map<std::string, int>{{"slow-end@example.org", 1}, {"slow-rcpt@example.org", 1}}));
  for (const char* to : {"slow-rcpt@example.org", "slow-end@example.org"}) {
    EXPECT_EQ(queue()[to].state, "sent") << to;
    EXPECT_EQ(queue()[to].attempts, 1) << to;
  }
  QueueRow tarpit = queue()["tarpit@example.org"];
  EXPECT_EQ(tarpit.state, "pending");
  EXPECT_NE(tarpit.lastError.find("no reply to RCPT TO within 3 s"), std::string::npos) << tarpit.lastError;
}

TEST_F(SmtpReplies, ATarpitHoldsUpOnlyItsOwnSessionAndTheRelayStaysHealthy) {
  startServer({"tarpit@example.org=stall-rcpt:60"});
  startRelay({"DUSKVANE_RELAY_DELIVERY_CONNECTIONS=2", "DUSKVANE_RELAY_STOP_DEADLINE=2"});
  post("tarpit@example.org");
  ASSERT_TRUE(waitFor([&] { return asked()["tarpit@example.org"] == 1; }, 10s));
  for (int i = 1; i <= 5; ++i) post("player" + std::to_string(i) + "@example.org");
  ASSERT_TRUE(waitFor([&] { return receivedTotal() == 5; }, 15s)) << log();
  // A session waiting for its server, within its time, is still a working relay: past the
  // 10 s a stalled worker used to be given.
  std::this_thread::sleep_for(11s);
  auto health = get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200) << health->body;
  EXPECT_EQ(nlohmann::json::parse(health->body)["worker"], "ok");

  // SIGTERM: the tarpit's transaction has the stop deadline, then the relay exits cleanly,
  // the mail still queued.
  auto stopping = std::chrono::steady_clock::now();
  int status = relay->signalAndWait(SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 15s);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(log().find("cut off"), std::string::npos) << log();
  EXPECT_EQ(queue()["tarpit@example.org"].state, "pending");
}

TEST_F(SmtpReplies, StoppedInTheMiddleOfAQueueTheRelaySendsAgainAtMostTheMailsInFlight) {
  constexpr int kSessions = 2;
  constexpr int kMails = 12;
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A slow server, and one mail slower still.
    startServer({"slow@example.org=stall-data:30", "*=stall-data:0.3"});
    startRelay({"DUSKVANE_RELAY_DELIVERY_CONNECTIONS=" + std::to_string(kSessions), "DUSKVANE_RELAY_STOP_DEADLINE=1"});
    post("slow@example.org");
    for (int i = 1; i < kMails; ++i) post("player" + std::to_string(i) + "@example.org");
    ASSERT_TRUE(waitFor([&] { return receivedTotal() >= 4; }, 20s)) << log();
    int status = relay->signalAndWait(signal);
    if (signal == SIGTERM) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
    }
    relay.reset();
    // The same server again, now quick for everyone.
    stopServer();
    startServer();
    startRelay({"DUSKVANE_RELAY_DELIVERY_CONNECTIONS=" + std::to_string(kSessions)});
    ASSERT_TRUE(waitFor([&] { return received().size() == static_cast<std::size_t>(kMails); }, 20s)) << log();
    ASSERT_TRUE(waitFor([&] {
      auto rows = queue();
      return std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.second.state == "sent"; });
    }, 10s)) << log();
    EXPECT_LE(receivedTotal() - kMails, kSessions) << "more copies than mails in flight";
    relay.reset();
    stopServer();
  }
}

TEST_F(SmtpReplies, HealthFailsOnceNoSessionHasGotPastTheSenderForItsTimeWithTheServersWords) {
  // A server out of reach, or one that refuses the session itself (its greeting, or the
  // sender), takes no mail at all: after its time /healthz says which, and the mail waits.
  struct Case {
    const char* name;
    std::vector<std::string> server;  // none: nothing listens
    const char* reason;
  };
  for (const Case& c : {
           Case{"nothing listening", {}, "no delivery has reached the SMTP server for "},
           Case{"the greeting refused",
                {"--refuse-greeting"},
                "the SMTP server has taken no mail, refusing the relay's sessions, for "},
           Case{"the sender refused",
                {"--refuse-mail"},
                "the SMTP server has taken no mail, refusing the relay's sessions, for "},
       }) {
    SCOPED_TRACE(c.name);
    relay.reset();
    stopServer();
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!c.server.empty()) startServer(c.server);
    startRelay({"DUSKVANE_RELAY_UNREACHABLE_ALERT=2"});
    post("waiting@example.org");
    ASSERT_TRUE(waitFor([&] { return get("/healthz")->status == 503; }, 15s)) << log();
    auto health = nlohmann::json::parse(get("/healthz")->body);
    EXPECT_EQ(health["worker"], "server_unreachable");
    std::string reason = health["reason"];
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    if (c.server == std::vector<std::string>{"--refuse-greeting"}) {
      EXPECT_NE(reason.find("(SMTP: the greeting answered 554 5.3.2 sink.test no SMTP service here)"),
                std::string::npos)
          << reason;
    }
    if (c.server == std::vector<std::string>{"--refuse-mail"}) {
      EXPECT_NE(reason.find("(SMTP: MAIL FROM answered 553 5.7.1 <address>: Sender address rejected: not owned by "
                            "user)"),
                std::string::npos)
          << reason;
      EXPECT_GE(queue()["waiting@example.org"].attempts, 2) << "retried, as every mail would meet it";
    }
    EXPECT_EQ(reason.find('@'), std::string::npos) << reason;
    EXPECT_EQ(queue()["waiting@example.org"].state, "pending");
    EXPECT_TRUE(asked().empty());
    // A server that takes mail again: the mail goes, and the relay is healthy.
    stopServer();
    startServer();
    ASSERT_TRUE(waitFor([&] { return received()["waiting@example.org"] == 1; }, 15s)) << log();
    EXPECT_TRUE(waitFor([&] { return get("/healthz")->status == 200; }, 5s));
  }
}

TEST_F(SmtpReplies, OnlyTheTcpConnectHasTheShortTimeTheGreetingHasACommandsTime) {
  // A listener whose queue of connections is full: the kernel drops the relay's SYNs, so its
  // connect never completes. (Not inherited by the relay, which would keep it open.)
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(smtpPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  startRelay({"DUSKVANE_RELAY_SMTP_CONNECT_TIMEOUT=1", "DUSKVANE_RELAY_SMTP_COMMAND_TIMEOUT=10"});
  post("greeted@example.org");
  // Cut after its 1 s, well before the greeting's 10 s.
  bool cut = waitFor([&] { return queue()["greeted@example.org"].attempts >= 1; }, 6s);
  for (int filler : fillers) close(filler);
  close(listener);
  ASSERT_TRUE(cut) << log();
  QueueRow row = queue()["greeted@example.org"];
  EXPECT_NE(row.lastError.find("SMTP: no connection to the server within 1 s"), std::string::npos) << row.lastError;

  // A server that is there but greets only after 2 s: more than the connect's time, within
  // the greeting's.
  startServer({"--greet-after", "2"});
  ASSERT_TRUE(waitFor([&] { return queue()["greeted@example.org"].state == "sent"; }, 20s)) << log();
  EXPECT_EQ(received(), (std::map<std::string, int>{{"greeted@example.org", 1}}));
  EXPECT_EQ(log().find("no reply to the greeting"), std::string::npos) << log();
}

TEST_F(SmtpReplies, AReplyThatComesALineAtATimeHasTheStepsTimeInAll) {
  // A continuation line every half second never lets a step's clock run out if each line
  // restarts it; the reply as a whole has the command's time.
  startServer({"--dribble-mail", "0.5"});
  startRelay({"DUSKVANE_RELAY_SMTP_COMMAND_TIMEOUT=2"});
  post("dribbled@example.org");
  ASSERT_TRUE(waitFor([&] { return queue()["dribbled@example.org"].attempts >= 1; }, 8s)) << log();
  QueueRow row = queue()["dribbled@example.org"];
  EXPECT_EQ(row.state, "pending");
  EXPECT_NE(row.lastError.find("SMTP: the reply to MAIL FROM did not end within 2 s"), std::string::npos)
      << row.lastError;
}

}  // namespace
