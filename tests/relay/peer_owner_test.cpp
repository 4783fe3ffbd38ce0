// Which user a connection belongs to, as the kernel's socket table tells it, and the relay in
// its local default serving its own user only.
#include "peer_owner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "relay_process.hpp"
#include "server_thread.hpp"

namespace relay {
namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Checks how a TCP connection is traced to the user at its client end, and how the relay treats
// users and addresses. The first test holds both ends of real loopback connections in one process,
// so the expected owner is its own effective user. The relay test runs a server in this process,
// asks it as this user and, through a curl child, as another, and compares answers, queue, log and
// metrics. The remaining tests are tables of inputs and expected results that open no connection.
TEST(PeerOwner, NamesTheOwnerOfALoopbackConnectionUntilItsClientLetsGo) {
  struct Case {
    const char* what;
    const char* listenOn;
    const char* clientFrom;  // null: any
    const char* connectTo;
  };
  const Case cases[] = {
      {"IPv4", "127.0.0.1", nullptr, "127.0.0.1"},
      {"from another loopback address", "127.0.0.1", "127.0.0.9", "127.0.0.1"},
      {"IPv4 from a dual-stack IPv6 socket", "127.0.0.1", nullptr, "::ffff:127.0.0.1"},
      {"IPv6", "::1", nullptr, "::1"},
  };
  net::io_context io;
  PeerOwner owner;
  ASSERT_EQ(owner.unavailable(), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boost::system::error_code error;
    tcp::acceptor acceptor(io);
    tcp::endpoint listening(net::ip::make_address(c.listenOn), 0);
    acceptor.open(listening.protocol());
    acceptor.bind(listening, error);
    if (error && std::string(c.listenOn) == "::1") {
      std::cout << "no IPv6 loopback here: " << error.message() << "\n";
      continue;
    }
    ASSERT_FALSE(error) << error.message();
    acceptor.listen();
    tcp::endpoint target(net::ip::make_address(c.connectTo), acceptor.local_endpoint().port());
    tcp::socket client(io);
    client.open(target.protocol());
    if (target.address().is_v6()) client.set_option(net::ip::v6_only(false));
    if (c.clientFrom) client.bind(tcp::endpoint(net::ip::make_address(c.clientFrom), 0));
    client.connect(target);
    // One thread can do both sides: the kernel completes the handshake for a listening socket, so
    // connect returns before accept is called.
    tcp::socket served = acceptor.accept();

    // The ends are given as the server sees them, its own first. In the dual-stack case these are
    // plain IPv4 addresses, although the client's socket is an IPv6 one.
    PeerLookup found = owner.lookup(served.local_endpoint(), served.remote_endpoint());
    ASSERT_TRUE(found.uid) << found.error;
    EXPECT_EQ(*found.uid, geteuid());

    // Nobody's: a connection that never was, and one whose client has closed its socket
    // (the kernel keeps the remnant, without a real owner, for a while).
    tcp::endpoint never(served.remote_endpoint().address(), 1);
    // Same client address but port 1 instead of the client's real port, so the pair of ends
    // matches no connection.
    EXPECT_FALSE(owner.lookup(served.local_endpoint(), never).uid);
    client.close();
    // `served` is still open, so its remote endpoint can be read, and TCP keeps the client's end
    // half closed until this side closes too.
    PeerLookup gone = owner.lookup(served.local_endpoint(), served.remote_endpoint());
    EXPECT_FALSE(gone.uid) << "user " << gone.uid.value_or(0);
    EXPECT_NE(gone.error, "");
  }
}

// Used as both user and group id. The log line expected below spells the number out, so the two
// must change together.
const char* const kOtherUser = "65534";

// curl run as user 65534: the answer's body, a line break and its status.
std::string asOtherUser(const std::vector<std::string>& curlArgs, const fs::path& output) {
  // setpriv wants to be told what to do with supplementary groups when it changes the group, and
  // curl honours -q, which skips its configuration file, only as its first argument.
  std::vector<std::string> command = {"setpriv",
                                      "--reuid=" + std::string(kOtherUser),
                                      "--regid=" + std::string(kOtherUser),
                                      "--clear-groups",
                                      "curl",
                                      "-q",
                                      "-sS",
                                      "--max-time",
                                      "10",
                                      "-w",
                                      "\n%{http_code}"};
  command.insert(command.end(), curlArgs.begin(), curlArgs.end());
  // Callers reuse one path, so an earlier answer must not be left to be read as this one.
  fs::remove(output);
  // The exit status is not used: without -f curl succeeds on a 403 too, so callers judge by the
  // status on the last line.
  Process(command, {}, output.string()).wait();
  std::ifstream in(output);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(LocalRelay, ServesItsOwnUserOnlyAndAPublicOneEveryone) {
  if (geteuid() != 0) GTEST_SKIP() << "running a client as another account (setpriv) needs root";
  fs::path dir = fs::temp_directory_path() / ("relay-owner-" + std::to_string(getpid()));
  const std::string mail = R"({"to":"player@example.org","scenario":2,"name":"","sex":""})";
  struct Setting {
    const char* what;
    std::string smtpUrl;
    bool servesOthers;
  };
  for (const Setting& setting : {Setting{"the local default: loopback and the outbox", "", false},
                                 Setting{"delivering over SMTP", "smtp://127.0.0.1:9", true}}) {
    SCOPED_TRACE(setting.what);
    // Each setting starts with an empty queue, which the pending counts below rely on.
    fs::remove_all(dir);
    fs::create_directories(dir);
    RelayConfig config;
    config.port = 0;
    config.dataDir = dir.string();
    config.smtpUrl = setting.smtpUrl;
    // Both users post from loopback to the same recipient, so the budgets are set well above the
    // few requests made, to keep a rate limit from answering first.
    config.clientRequestsPerMinute = 100;
    config.recipientMailsPerHour = 100;
    Log log;
    MailQueue queue((dir / "queue.sqlite3").string());
    RelayServer server(config, queue, log, [] {});
    // Two callbacks stand in for a delivery worker. Nothing here sends mail, so an accepted one
    // still counts as pending.
    server.watchWorker({[] { return true; }, [] { return DeliveryCounts{}; }});
    // Declared last and therefore destroyed first, before the server it was given and the queue
    // and log that server uses.
    ServerThread serving(server);
    ASSERT_GT(serving.port(), 0);
    std::string base = "http://127.0.0.1:" + std::to_string(serving.port());

    auto own = serving.client().Post("/send-email", {{"Origin", "duskvaneos://app"}}, mail, "application/json");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200) << own->body;

    testing::internal::CaptureStderr();
    std::string posted = asOtherUser({"-H", "Origin: duskvaneos://app", "-H", "Content-Type: application/json",
                                      "--data", mail, base + "/send-email"},
                                     dir / "curl.out");
    std::string health = asOtherUser({base + "/healthz"}, dir / "curl.out");
    // Ended before the branch below, since `continue` starts another capture and gtest allows one
    // at a time.
    std::string logged = testing::internal::GetCapturedStderr();

    // curl's -w puts the status after the last line break, so a body with breaks of its own still
    // splits correctly. With no break, npos + 1 wraps to 0 and the status checks compare the whole
    // text and fail rather than throw.
    std::string answer = posted.substr(0, posted.rfind('\n'));
    if (setting.servesOthers) {
      EXPECT_EQ(posted.substr(posted.rfind('\n') + 1), "200") << posted;
      EXPECT_EQ(health.substr(health.rfind('\n') + 1), "200") << health;
      EXPECT_EQ(queue.count("pending"), 2);
      continue;
    }
    EXPECT_EQ(posted.substr(posted.rfind('\n') + 1), "403") << posted;
    // With exceptions off, a body that is not JSON gives a discarded value, which the object check
    // reports.
    auto body = nlohmann::json::parse(answer, nullptr, false);
    ASSERT_TRUE(body.is_object()) << posted;
    EXPECT_EQ(body["success"], false);
    EXPECT_EQ(body["message"], "this mail relay serves only the user who runs it");
    EXPECT_EQ(health.substr(health.rfind('\n') + 1), "403") << health;
    EXPECT_EQ(queue.count("pending"), 1) << "the other user's mail was stored";
    EXPECT_NE(
        logged.find("\"POST\" \"/send-email\" 403 the connection belongs to user 65534; this relay serves only user " +
                    std::to_string(geteuid())),
        std::string::npos)
        << logged;
    auto metrics = serving.client().Get("/metrics");
    ASSERT_TRUE(metrics);
    // The refused mail and the refused health check make 2; this metrics request comes from the
    // relay's own user.
    EXPECT_EQ(metric(metrics->body, R"(duskvaneos_relay_requests_total{code="403",reason="other_user"})"), 2)
        << metrics->body;
  }
  fs::remove_all(dir);
}

TEST(LocalRelay, TheLocalDefaultIsLoopbackAndTheOutbox) {
  struct Case {
    const char* listen;
    const char* smtpUrl;
    bool ownUserOnly;
  };
  // Both conditions are needed: a loopback address and no SMTP URL. A mapped address counts as the
  // IPv4 one inside it, and a wildcard is not loopback.
  const Case cases[] = {
      {"127.0.0.1", "", true},
      {"127.0.0.2", "", true},
      {"::1", "", true},
      {"::ffff:127.0.0.1", "", true},
      {"0.0.0.0", "", false},
      {"::", "", false},
      {"192.0.2.7", "", false},
      {"::ffff:192.0.2.7", "", false},
      {"127.0.0.1", "smtps://mail.example.org:465", false},
  };
  for (const Case& c : cases) {
    RelayConfig config;
    config.listenAddress = c.listen;
    config.smtpUrl = c.smtpUrl;
    EXPECT_EQ(servesItsUserOnly(config), c.ownUserOnly) << c.listen << " " << c.smtpUrl;
  }
}

// Loopback is decided before masking, so ::1 and ::2 differ although they share a /64. The prefix
// applies to IPv6 alone: at /60 the group 02ff keeps its top 12 bits and becomes 02f0, at /56 the
// group 0002 keeps 8 and becomes 0.
TEST(ClientKey, LoopbackIsOneClientAnIPv4AddressItsOwnAndAnIPv6NetworkOne) {
  const struct {
    const char* address;
    unsigned prefix;
    const char* key;
  } cases[] = {
      {"127.0.0.1", 64, "loopback"},
      {"127.255.255.254", 64, "loopback"},
      {"::1", 64, "loopback"},
      {"::ffff:127.0.0.3", 64, "loopback"},
      {"128.0.0.1", 64, "128.0.0.1"},
      {"::ffff:10.0.0.1", 64, "10.0.0.1"},
      {"2001:db8:1:2::1", 64, "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", 64, "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", 64, "2001:db8:1:3::/64"},
      {"2001:db8:1:2::1", 56, "2001:db8:1::/56"},
      {"2001:db8:1:2ff::1", 60, "2001:db8:1:2f0::/60"},
      {"2001:db8::1", 128, "2001:db8::1"},
      {"::2", 64, "::/64"},
  };
  for (const auto& c : cases) EXPECT_EQ(clientKey(net::ip::make_address(c.address), c.prefix), c.key) << c.address;
}

TEST(NetworkKey, AnIPv6AddressIsOfItsSiteAnIPv4OneOfItsSlash24AndLoopbackOfThisHost) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"127.0.0.9", "loopback"},
      {"::1", "loopback"},
      {"198.51.100.7", "198.51.100.0/24"},
      {"::ffff:198.51.100.200", "198.51.100.0/24"},
      {"2001:db8:48:ffff::1", "2001:db8:48::/48"},
      {"2001:db8:49::1", "2001:db8:49::/48"},
  };
  for (const auto& c : cases) EXPECT_EQ(networkKey(net::ip::make_address(c.address)), c.key) << c.address;
  // The IPv6 prefix comes first, then the IPv4 one, so 16 is what applies here; the cases above
  // show the defaults, /48 and /24.
  EXPECT_EQ(networkKey(net::ip::make_address("203.0.113.77"), 48, 16), "203.0.0.0/16");
  EXPECT_EQ(networkKey(net::ip::make_address("2001:db8:1:2::1"), 56, 24), "2001:db8:1::/56");
}

}  // namespace
}  // namespace relay
