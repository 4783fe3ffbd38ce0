// The relay as a program under hostile clients: oversize and endless transfers, floods of
// headers, idle and trickling connections; and the operator's view of it all.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "private_network.hpp"
#include "relay_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A raw TCP connection to the relay from a chosen loopback address, so a test can play
// several clients and send what no HTTP library would.
class Connection {
 public:
  Connection(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The source port stays 0, so the kernel picks one and only the address is fixed.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel can complete a connection before the relay accepts it, so success here does not
    // show that the relay let the client in.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  }
  ~Connection() { close(fd_); }
  // The object owns its descriptor; a copy would close it a second time.
  Connection(const Connection&) = delete;

  bool connected() const { return connected_; }

  // Sends all of `data`; false once the relay has closed the connection.
  bool send(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // The kernel may take only part of the data, hence the loop. Without MSG_NOSIGNAL, writing
      // to a connection the relay has closed would raise SIGPIPE and end the whole test program.
      ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Everything the relay sends until it closes the connection or `limit` passes.
  std::string receive(std::chrono::milliseconds limit = 5000ms) {
    std::string out;
    // The deadline is fixed once and each poll gets only the time left, so a peer sending byte by
    // byte cannot stretch the wait.
    auto deadline = Clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buffer[4096];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      // An orderly close gives 0 and a reset gives -1; either way, what arrived before it is
      // returned.
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  // True when the relay has closed the connection within `limit`.
  bool closedWithin(std::chrono::milliseconds limit) {
    // A limit of 0 looks at the present state without waiting. Readiness alone proves nothing,
    // since POLLIN is also set for ordinary data.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char buffer[4096];
    // Drains any answer sent before the close. On a connection that is still open this stops with
    // EAGAIN, which the return below counts as not closed.
    while (recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    return recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) == 0 || errno == ECONNRESET;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Gives -1 when there is no status line, as with an empty response, so a connection dropped
// without an answer fails any status a test expects.
int statusOf(const std::string& response) {
  std::smatch match;
  return std::regex_search(response, match, std::regex("^HTTP/1\\.1 (\\d{3})")) ? std::stoi(match[1]) : -1;
}

const std::string kMailBody = R"({"to":"honest@example.org","scenario":2,"name":"","sex":""})";

// Extra headers are spliced in as they are, so each must end with its own CRLF. Content-Length is
// that of the whole body, which lets a caller cut the request short afterwards.
std::string mailRequest(const std::string& body = kMailBody, const std::string& extraHeaders = "") {
  return "POST /send-email HTTP/1.1\r\nHost: relay\r\n" + extraHeaders +
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Peak resident memory of a process, in KiB.
long peakKib(pid_t pid) {
  // VmHWM is the kernel's high-water mark, so memory that was used briefly and then released still
  // shows in a later reading.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  // Reached when the process is gone or its status has no such line.
  return -1;
}

class RelayUnderAttack : public testing::Test {
 protected:
  fs::path dir;
  int port = freePort();

  void SetUp() override {
    dir = fs::temp_directory_path() / ("relay-attack-" + std::to_string(getpid()) + "-" + std::to_string(port));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<Process> startRelay(std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> env = {
        "DUSKVANE_RELAY_PORT=" + std::to_string(port), "DUSKVANE_RELAY_DATA_DIR=" + (dir / "data").string(),
        "DUSKVANE_RELAY_REQUEST_DEADLINE=2",           "DUSKVANE_RELAY_CLIENT_PER_MINUTE=1000",
        "DUSKVANE_RELAY_RECIPIENT_PER_HOUR=1000",      "DUSKVANE_RELAY_RECIPIENT_PER_DAY=1000"};
    return startRelayProgram(env, extraEnv, port, (dir / "relay.log").string());
  }

  // An honest request, from 127.0.0.1 unless said, and how long its answer took (the relay
  // closes the connection after it).
  std::pair<int, Clock::duration> honestRequest(const char* from = "127.0.0.1") {
    // Timed from before the connection is made, so waiting to be accepted counts too.
    auto start = Clock::now();
    Connection honest(port, from);
    // Asking for the close lets receive return as soon as the answer is complete; on a connection
    // kept open it would wait out its 3 seconds and spoil the measured time.
    honest.send(mailRequest(kMailBody, "Connection: close\r\n"));
    int status = statusOf(honest.receive(3000ms));
    return {status, Clock::now() - start};
  }

  // 200 idle connections from `idleFrom` and 50 trickling ones from `trickleFrom`, then three
  // honest requests from `honestFrom`, each answered within a second.
  void idleAndTrickling(const char* idleFrom, const char* trickleFrom, const char* honestFrom) {
    // Holds the connections open, each with an unfinished header, until the function returns, so
    // they are still there during the honest requests.
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 200; ++i) {
      idle.push_back(std::make_unique<Connection>(port, idleFrom));
      idle.back()->send("POST /send-email HTTP/1.1\r\nHost: r");
    }
    // Shared with the trickling thread, which must be joined before this variable goes out of
    // scope.
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
      std::vector<std::unique_ptr<Connection>> slow;
      for (int i = 0; i < 50; ++i) {
        slow.push_back(std::make_unique<Connection>(port, trickleFrom));
        slow.back()->send("POST /send-email HTTP/1.1\r\n");
      }
      // Every 200 ms each connection gets one more header line but not the blank line that would
      // end the headers. Failed sends are ignored, because the relay may have turned some of these
      // connections away.
      for (int line = 0; trickling; ++line) {
        for (auto& c : slow) c->send("X-Slow-" + std::to_string(line) + ": a\r\n");
        std::this_thread::sleep_for(200ms);
      }
    });
    // Gives the relay time to take on the load before honest requests are timed.
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 3; ++i) {
      auto [status, took] = honestRequest(honestFrom);
      EXPECT_EQ(status, 200);
      EXPECT_LT(took, 1s) << "an honest request waited "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    trickling = false;
    trickle.join();
  }

  // The status comes on a line of its own before the body, so metric(), which matches at the start
  // of a line, can search the result directly.
  std::string get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    auto result = client.Get(path);
    return result ? std::to_string(result->status) + "\n" + result->body : "no answer";
  }
};

// What a hostile client sends, and what it must get back.
struct Hostile {
  const char* what;
  std::function<bool(Connection&)> send;  // false once the relay closed the connection
  int status;                             // the answer expected, or 0 for a close without one
};

std::string chunk(std::size_t size) {
  char length[32];
  // The size line is hexadecimal: a chunk of 1 becomes 1, CRLF, a, CRLF, and one of 65536 starts
  // with 10000.
  std::snprintf(length, sizeof length, "%zx\r\n", size);
  return length + std::string(size, 'a') + "\r\n";
}

// No length is declared, so the relay can find out that a body is too large only by counting what
// arrives.
const std::string kChunkedHead =
    "POST /send-email HTTP/1.1\r\nHost: relay\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";

// A chunked body of `megabytes`, sent until the relay stops taking it.
bool chunkedUpload(Connection& c, int megabytes) {
  if (!c.send(kChunkedHead)) return false;
  // Sixteen pieces of 64 KiB make a megabyte, so an upload of 10 sends 160 of them. One piece is
  // reused to keep the test's own memory small.
  std::string piece = chunk(64 * 1024);
  for (int i = 0; i < megabytes * 16; ++i)
    if (!c.send(piece)) return false;
  return c.send("0\r\n\r\n");
}

TEST_F(RelayUnderAttack, HostileTransfersAreRefusedAndMemoryStaysBounded) {
  auto relay = startRelay();
  // Read once the relay is listening, so its start-up memory is not counted as growth.
  long before = peakKib(relay->pid());
  const Hostile cases[] = {
      {"a chunked body of 10 MB", [](Connection& c) { return chunkedUpload(c, 10); }, 413},
      {"a small body, chunked, over the limit in many chunks",
       [](Connection& c) {
         if (!c.send(kChunkedHead)) return false;
         // Each one-byte chunk takes 6 bytes on the wire: 18000 bytes carry a body of 3000. No
         // single chunk is large, so only a running total can trigger the refusal.
         for (int i = 0; i < 3000; ++i)
           if (!c.send(chunk(1))) return false;
         return c.send("0\r\n\r\n");
       },
       413},
      {"a declared length over the limit", [](Connection& c) { return c.send(mailRequest(std::string(5000, ' '))); },
       413},
      {"20,000 header lines",
       [](Connection& c) {
         std::string head = "POST /send-email HTTP/1.1\r\nHost: relay\r\n";
         for (int i = 0; i < 20000; ++i) head += "X-Flood: " + std::to_string(i) + "\r\n";
         return c.send(head + "\r\n");
       },
       431},
      {"100 short header lines, within the size",
       [](Connection& c) {
         std::string head = "GET /healthz HTTP/1.1\r\nHost: relay\r\n";
         // These lines come to about 900 bytes, so it is their number that must be refused, not
         // their size.
         for (int i = 0; i < 100; ++i) head += "X-" + std::to_string(i) + ": y\r\n";
         return c.send(head + "\r\n");
       },
       431},
      {"50 MB of 8 KB header lines",
       [](Connection& c) {
         if (!c.send("POST /send-email HTTP/1.1\r\n")) return false;
         std::string line = "X-Big: " + std::string(8 * 1024, 'b') + "\r\n";
         // 6400 lines of 8 KiB are 50 MiB. They go out one by one, so sending stops once the relay
         // closes the connection.
         for (int i = 0; i < 6400; ++i)
           if (!c.send(line)) return false;
         return c.send("\r\n");
       },
       431},
      {"a body that never finishes",
       [](Connection& c) {
         std::string request = mailRequest();
         // The declared length still covers the 10 bytes left out, so the relay keeps waiting for
         // them until the request's deadline.
         return c.send(request.substr(0, request.size() - 10));
       },
       0},
      {"headers that never finish", [](Connection& c) { return c.send("POST /send-email HTTP/1.1\r\nHost: r"); }, 0},
  };
  for (const auto& c : cases) {
    Connection connection(port, "127.0.0.2");
    ASSERT_TRUE(connection.connected()) << c.what;
    auto start = Clock::now();
    // The result is ignored: the relay may refuse and close while the client is still sending, and
    // the answer read next is what counts.
    c.send(connection);
    std::string response = connection.receive(4000ms);
    if (c.status) {
      EXPECT_EQ(statusOf(response), c.status) << c.what << ": " << response.substr(0, 200);
      EXPECT_NE(response.find("\"success\":false"), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(response, "") << c.what;
      // An empty response could also mean that receive gave up after its 4 seconds. Returning
      // earlier shows that the relay closed the connection itself.
      EXPECT_LT(Clock::now() - start, 3900ms) << c.what << ": the connection was not closed at its deadline";
    }
  }

  // Eight 100 MB uploads at once, from eight clients.
  std::vector<std::thread> uploads;
  // Atomic because the eight upload threads all add to it.
  std::atomic<int> refused{0};
  for (int i = 0; i < 8; ++i)
    uploads.emplace_back([&, i] {
      Connection c(port, ("127.0.1." + std::to_string(i + 1)).c_str());
      chunkedUpload(c, 100);
      if (statusOf(c.receive(4000ms)) == 413) ++refused;
    });
  for (auto& upload : uploads) upload.join();
  EXPECT_EQ(refused, 8);

  long after = peakKib(relay->pid());
  // The uploads offer 800 MB together, so a relay that held even a small part of them in memory
  // would pass this limit of 32 MiB.
  EXPECT_LT(after - before, 32 * 1024) << "peak memory grew from " << before << " KiB to " << after << " KiB";
  EXPECT_EQ(honestRequest().first, 200) << "the relay stopped serving";
}

// With room for every attacking connection none is turned away: waiting costs the relay no
// worker. Every loopback address is one client, so the caps are above the attack.
TEST_F(RelayUnderAttack, IdleAndTricklingConnectionsDoNotStarveAnHonestRequest) {
  // The load is 250 connections, well below both caps. The 30-second deadline replaces the
  // fixture's 2 seconds, so the slow connections are not cut off while the honest requests are
  // timed.
  auto relay = startRelay({"DUSKVANE_RELAY_MAX_CONNECTIONS=1000", "DUSKVANE_RELAY_MAX_CONNECTIONS_PER_CLIENT=1000",
                           "DUSKVANE_RELAY_REQUEST_DEADLINE=30"});
  idleAndTrickling("127.0.0.2", "127.0.0.3", "127.0.0.1");
}

// Clients of another host, under the default caps: the attackers' connections past their
// caps are turned away at once, and neither their connections nor their malformed requests
// hold an honest client back.
TEST_F(RelayUnderAttack, AnotherHostsClientsAreHeldToTheirOwnLimits) {
  std::string unavailable = inPrivateNetwork([&] {
    auto relay = startRelay({"DUSKVANE_RELAY_REQUEST_DEADLINE=30", "DUSKVANE_RELAY_CLIENT_PER_MINUTE=3"});
    idleAndTrickling("10.99.0.2", "10.99.0.3", "10.99.0.4");
    for (int i = 0; i < 3; ++i) {
      Connection bad(port, "10.99.0.5");
      bad.send("THIS IS NOT HTTP\r\n\r\n");
      EXPECT_EQ(statusOf(bad.receive(2000ms)), 400);
    }
    EXPECT_EQ(honestRequest("10.99.0.5").first, 429);
    EXPECT_EQ(honestRequest("10.99.0.6").first, 200) << "another client is not held to that budget";
  });
  // A reason is returned only when the namespace could not be set up, in which case the body did
  // not run.
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

// Every loopback address is this host, one client: switching among them gains nothing.
TEST_F(RelayUnderAttack, MalformedRequestsCountAgainstTheClientAndLoopbackIsOneClient) {
  auto relay = startRelay({"DUSKVANE_RELAY_CLIENT_PER_MINUTE=3"});
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    Connection bad(port, from);
    bad.send("THIS IS NOT HTTP\r\n\r\n");
    EXPECT_EQ(statusOf(bad.receive(2000ms)), 400) << from;
  }
  Connection after(port, "127.0.0.1");
  after.send(mailRequest(kMailBody, "Connection: close\r\n"));
  std::string response = after.receive(2000ms);
  EXPECT_EQ(statusOf(response), 429);
  EXPECT_NE(response.find("Retry-After:"), std::string::npos);
}

TEST_F(RelayUnderAttack, LoopbackAddressesShareOneConnectionCap) {
  auto relay = startRelay({"DUSKVANE_RELAY_MAX_CONNECTIONS_PER_CLIENT=2", "DUSKVANE_RELAY_REQUEST_DEADLINE=30"});
  Connection first(port, "127.0.0.2"), second(port, "127.0.0.3");
  // Unfinished requests keep both places taken; with the fixture's 2-second deadline they could
  // end during the checks below.
  first.send("POST /send-email HTTP/1.1\r\nHost: r");
  second.send("POST /send-email HTTP/1.1\r\nHost: r");
  Connection third(port, "127.0.0.4");
  EXPECT_TRUE(third.closedWithin(2000ms)) << "a third connection from loopback was let in past the cap of 2";
  // Turning the third away must not cost the first two their places. This check waits 200 ms, so
  // for the second connection a look without waiting is enough.
  EXPECT_FALSE(first.closedWithin(200ms));
  EXPECT_FALSE(second.closedWithin(0ms));
}

TEST_F(RelayUnderAttack, HealthAndMetricsReflectABurstARefusalAndADelivery) {
  auto relay = startRelay();
  EXPECT_EQ(get("/healthz").substr(0, 4), "200\n");
  EXPECT_NE(get("/healthz").find("\"status\":\"ok\""), std::string::npos);

  for (int i = 0; i < 5; ++i) {
    Connection c(port);
    std::string body = R"({"to":"player)" + std::to_string(i) + R"(@example.org","scenario":2,"name":"","sex":""})";
    c.send(mailRequest(body, "Connection: close\r\n"));
    EXPECT_EQ(statusOf(c.receive()), 200);
  }
  Connection refused(port);
  // The HTTP request is complete and only its JSON is cut off, so the answer is a 400 and not a
  // close at the deadline.
  refused.send(mailRequest("{\"to\":", "Connection: close\r\n"));
  EXPECT_EQ(statusOf(refused.receive()), 400);
  // Deliveries may finish after the answers were sent, so the counter is polled. A metric that is
  // absent reads as -1 and keeps the wait going.
  ASSERT_TRUE(waitFor([&] { return metric(get("/metrics"), "duskvaneos_relay_deliveries_total") == 5; }, 10s));

  // One reading serves all the checks below, so the values belong to the same moment.
  std::string text = get("/metrics");
  ASSERT_EQ(text.substr(0, 4), "200\n");
  EXPECT_EQ(metric(text, R"(duskvaneos_relay_requests_total{code="200",reason="accepted"})"), 5);
  EXPECT_EQ(metric(text, R"(duskvaneos_relay_requests_total{code="400",reason="invalid"})"), 1);
  EXPECT_EQ(metric(text, "duskvaneos_relay_queue_depth"), 0);
  EXPECT_EQ(metric(text, "duskvaneos_relay_queue_oldest_age_seconds"), 0);
  EXPECT_EQ(metric(text, "duskvaneos_relay_delivery_retries_total"), 0);
  EXPECT_EQ(metric(text, "duskvaneos_relay_delivery_give_ups_total"), 0);
  // The request for the metrics is itself an open connection.
  EXPECT_GE(metric(text, "duskvaneos_relay_open_connections"), 1);
  EXPECT_EQ(text.find('@'), std::string::npos) << "an address in the metrics";
  EXPECT_EQ(text.find("127.0.0"), std::string::npos) << "a client address in the metrics";
}

}  // namespace
