// The relay program's log under a flood of refused requests and requests that try to write
// into it: a few lines, each one the relay's own, with the request's text quoted.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "private_network.hpp"
#include "relay_process.hpp"

namespace {

// Sends `requests` from the address `from` (of this host) on one connection and returns all the
// relay answers until it closes it.
std::string exchange(int port, const char* from, const std::string& requests) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  // The source port stays zero, so the kernel picks a free one. Only the address matters here,
  // since it is what the relay takes as the client.
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answers;
  // Binding has to come before connecting, or the kernel would choose the source address itself.
  // MSG_NOSIGNAL turns a connection closed by the relay into a failed send instead of a SIGPIPE
  // that ends the test program. When a step fails, or only part of the text is sent, the result is
  // an empty string, which the callers' checks on the answers then report.
  if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
      send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(requests.size())) {
    // The five seconds apply to each recv, not to the whole exchange. A relay that keeps the
    // connection open ends the loop only after that silence, which is why the last request of each
    // batch asks for `Connection: close`.
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answers.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return answers;
}

// The search resumes one character after the last match, so overlapping matches count separately:
// "aa" is found twice in "aaa".
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class RelayLog : public RelayProgramTest {
 protected:
  RelayLog() : RelayProgramTest("relay-log") {}
  void floodAndForgedText();
  // Reads the log file anew on each call, so it is complete only once the relay has ended. A last
  // line without a newline counts as a line too.
  std::vector<std::string> lines() {
    std::istringstream in(log());
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }
};

// Three clients: two of another host (every loopback address is one client, this host) and
// this host.
TEST_F(RelayLog, AFloodOfRefusalsAndForgedTextLeaveAFewLinesOfTheRelaysOwn) {
  // Any text that comes back skips the test and is shown as the reason. The checks are in a void
  // member function, because a failing ASSERT returns from the function it stands in.
  std::string unavailable = inPrivateNetwork([&] { floodAndForgedText(); });
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

void RelayLog::floodAndForgedText() {
  relay = startRelayProgram(env({"DUSKVANE_RELAY_OUTBOX_DIR=" + (dir / "outbox").string()}), {}, port,
                            (dir / "relay.log").string());
  // Shaped like one of the relay's own records, with quotes of its own that could end the quoted
  // text early if they were logged as they are.
  const std::string forged = " request 1.2.3.4 \"GET\" \"/\" 200";
  // The origin carries a byte that is never valid in UTF-8, then U+202E, which reverses the
  // display of what follows, then the made-up record.
  std::string origin = exchange(port, "10.99.0.2",
                                "POST /send-email HTTP/1.1\r\nHost: x\r\nOrigin: https://game.example\xFF\xE2\x80\xAE" +
                                    forged + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(origin.rfind("HTTP/1.1 403", 0), 0u) << origin;
  // The g right after \xAE also ends the hex escape: a digit or a letter from a to f there would
  // be read as part of it.
  std::string path =
      exchange(port, "10.99.0.3", "GET /\xFF\xE2\x80\xAEgnp.exe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(path.rfind("HTTP/1.1 404", 0), 0u) << path;

  // The third client is this host. Its accepted mail shows that ordinary records are still written
  // next to the refusals.
  httplib::Client client("127.0.0.1", port);
  auto mail =
      client.Post("/send-email", R"({"to":"player@example.org","scenario":2,"name":"","sex":""})", "application/json");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->status, 200) << mail->body;
  // The HTTP answer does not show that the mail has been delivered, so the test waits for the
  // record before it goes on to stop the relay.
  ASSERT_TRUE(waitFor([&] { return log().find("delivery mail=1 attempt=1 delivered") != std::string::npos; },
                      std::chrono::seconds(10)))
      << log();

  // 499 requests that keep the connection open and one that closes it make 500, all sent before
  // the first answer is read.
  std::string flood;
  for (int i = 0; i < 499; ++i) flood += "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n";
  flood += "GET /nope HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(count(exchange(port, "127.0.0.1", flood), "HTTP/1.1 404 "), 500);
  // The last minute's counts are written when the relay stops, as when its minute ends.
  EXPECT_EQ(relay->signalAndWait(SIGTERM), 0);

  // Read only after the relay has ended, so the summary and the stop lines are in it.
  std::string logged = log();
  std::istringstream in(logged);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // 503 requests came in, yet the start, the few requests written out, the delivery, the summary
  // and the stop must fit in eleven lines.
  EXPECT_LT(lines.size(), 12u) << logged;
  // The whole line has to match, so text that broke out onto a line of its own would fail for want
  // of the timestamp and a known first word. The dot does not match a carriage return, so a stray
  // one fails as well.
  const std::regex own(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (listening on |request |refused |delivery |stopping on |stopped; ).*)");
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, own)) << "not a line of the relay's own: " << line;
    EXPECT_EQ(line.find('\xFF'), std::string::npos) << line;
    EXPECT_EQ(line.find("\xE2\x80\xAE"), std::string::npos) << line;
  }
  // The odd byte and the direction mark must appear as visible escapes, and the quotes inside the
  // origin with a backslash, so the quoted text ends where the relay ends it.
  EXPECT_NE(logged.find("request 10.99.0.2 \"POST\" \"/send-email\" 403 origin \"https://game.example\\xFF\\u{202E} "
                        "request 1.2.3.4 \\\"GET\\\" \\\"/\\\" 200\" not allowed (see allowed_origins)"),
            std::string::npos)
      << logged;
  EXPECT_EQ(count(logged, "request 1.2.3.4"), 1) << "the made-up record is only ever inside the quotes";
  EXPECT_NE(logged.find("request 10.99.0.3 \"GET\" \"/\\xFF\\u{202E}gnp.exe\" 404 no such path"), std::string::npos)
      << logged;
  EXPECT_NE(logged.find("request 127.0.0.1 \"POST\" \"/send-email\" 200"), std::string::npos) << logged;
  // Of the 500 equal refusals the first has a line of its own and the other 499 are in the summary
  // checked next. The mail sent earlier from this address does not use up that first line.
  EXPECT_EQ(count(logged, "request 127.0.0.1 \"GET\" \"/nope\" 404 no such path"), 1) << logged;
  EXPECT_NE(logged.find("refused 127.0.0.1: 499 more requests in the last minute (404 not_found: 499)"),
            std::string::npos)
      << logged;
}

// Preflights come by the thousand from one connection as easily as page files: each is
// counted, none written, and they spend the client's budget like its mails.
TEST_F(RelayLog, PreflightsAreCountedNotLoggedAndSpendTheClientsBudget) {
  relay = startRelayProgram(env({"DUSKVANE_RELAY_OUTBOX_DIR=" + (dir / "outbox").string()}), {}, port,
                            (dir / "relay.log").string());
  // Ends before the blank line that closes a request, so the last one can still add its
  // `Connection: close` header.
  const std::string preflight =
      "OPTIONS /send-email HTTP/1.1\r\nHost: x\r\nOrigin: duskvaneos://app\r\nAccess-Control-Request-Method: POST\r\n";
  std::string flood;
  for (int i = 0; i < 2999; ++i) flood += preflight + "\r\n";
  flood += preflight + "Connection: close\r\n\r\n";
  std::string answers = exchange(port, "127.0.0.1", flood);
  EXPECT_EQ(count(answers, "HTTP/1.1 204 "), 20) << "the client's 20 requests a minute";
  EXPECT_EQ(count(answers, "HTTP/1.1 429 "), 2980);

  // The same address has just spent its budget, and /metrics must answer it all the same. It is
  // read before the stop because the counts are asked from the running relay.
  httplib::Client client("127.0.0.1", port);
  auto metrics = client.Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metric(metrics->body, R"(duskvaneos_relay_requests_total{code="204",reason="preflight"})"), 20);
  EXPECT_EQ(metric(metrics->body, R"(duskvaneos_relay_requests_total{code="429",reason="client_rate"})"), 2980);
  EXPECT_EQ(relay->signalAndWait(SIGTERM), 0);
  std::string logged = log();
  EXPECT_LT(lines().size(), 8u) << logged;
  // The 20 accepted preflights leave no line. Of the 2,980 refused, one is written and 2,979 are
  // summed up.
  EXPECT_EQ(count(logged, "\"OPTIONS\""), 1) << "only the first refusal is written";
  EXPECT_NE(logged.find("refused 127.0.0.1: 2,979 more requests in the last minute (429 client_rate: 2,979)"),
            std::string::npos)
      << logged;
}

// Behind a proxy the log tells clients apart as the limits do: a thousand addresses of one
// IPv6 /64 are one client and one line, and leave the next client its own.
TEST_F(RelayLog, TheRefusalLogCountsAnIpv6NetworkAsOneClientAndStillNamesTheNext) {
  // With this host named as a trusted proxy, the client is taken from X-Forwarded-For and the
  // connection's own address appears after "via".
  relay = startRelayProgram(env({"DUSKVANE_RELAY_TRUSTED_PROXIES=127.0.0.1", "DUSKVANE_RELAY_PUBLIC_OUTBOX=1",
                                 "DUSKVANE_RELAY_OUTBOX_DIR=" + (dir / "outbox").string()}),
                            {}, port, (dir / "relay.log").string());
  auto notFound = [](const std::string& from) {
    return "GET /nope HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + from + "\r\n\r\n";
  };
  std::string requests;
  for (int i = 1; i <= 1001; ++i) {
    char address[64];
    // The number is written in hexadecimal, so 1 gives ::1 and 1001 gives ::3e9. The first 64 bits
    // stay the same throughout.
    std::snprintf(address, sizeof address, "2001:db8:1:2::%x", i);
    requests += notFound(address);
  }
  for (int i = 0; i < 5; ++i) requests += notFound("203.0.113.7");
  requests += "GET /nope HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(count(exchange(port, "127.0.0.1", requests), "HTTP/1.1 404 "), 1007);
  EXPECT_EQ(relay->signalAndWait(SIGTERM), 0);

  std::string logged = log();
  EXPECT_LT(lines().size(), 10u) << logged;
  EXPECT_EQ(count(logged, "request 203.0.113.7 via 127.0.0.1 \"GET\" \"/nope\" 404"), 1) << logged;
  EXPECT_NE(logged.find("refused 203.0.113.7 via 127.0.0.1: 4 more requests in the last minute (404 not_found: 4)"),
            std::string::npos)
      << logged;
  // The first address has its own line, and the other 1,000 are summed up under that address and
  // its /64.
  EXPECT_NE(logged.find("refused 2001:db8:1:2::1 via 127.0.0.1 and other addresses of 2001:db8:1:2::/64: 1,000 more "
                        "requests in the last minute (404 not_found: 1,000)"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("other clients"), std::string::npos) << logged;
}

}  // namespace
