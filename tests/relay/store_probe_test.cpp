// The stores' probes: the outbox's writes only a file of its own, whatever is planted in the
// folder; the queue's leaves no row behind; and /healthz never waits for one.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "delivery.hpp"
#include "relay_process.hpp"
#include "server_thread.hpp"

namespace relay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test an empty folder named after the process and the test, so tests running at the
// same time do not meet. The helpers take a picture of a folder that can be compared before and
// after a probe.
class StoreProbe : public testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("relay-probe-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A missing file reads as empty, so comparing with the expected text also catches a file that
  // was deleted.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Each entry of a folder: where a link points, or a file's content.
  static std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> found;
    // Links are recorded by their target and not followed, so a link to nothing can be listed and
    // a link replaced by a file shows as a change.
    for (const auto& entry : fs::directory_iterator(folder))
      found[entry.path().filename()] =
          entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : read(entry.path());
    return found;
  }
};

TEST_F(StoreProbe, TheOutboxProbeTouchesNoFileButItsOwn) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& outbox)> plant;
  };
  // The first must keep its content; the second must never come into being, as it would if a probe
  // wrote through the dangling link.
  const fs::path victim = dir / "victim.txt";
  const fs::path unmade = dir / "made-by-the-probe";
  const Case cases[] = {
      {"a link to another file", [&](const fs::path& o) { fs::create_symlink(victim, o / ".storage-probe"); }},
      {"a link to nothing yet", [&](const fs::path& o) { fs::create_symlink(unmade, o / ".storage-probe"); }},
      {"a file in the way", [](const fs::path& o) { std::ofstream(o / ".storage-probe") << "someone's"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path outbox = dir / "outbox";
    fs::remove_all(outbox);
    fs::create_directories(outbox);
    std::ofstream(victim, std::ios::trunc) << "precious";
    c.plant(outbox);
    std::ofstream(outbox / "20240101-000000-1.eml") << "a mail";
    // Taken after the obstacle and an ordinary mail are in place, so the comparison covers both,
    // as well as anything the probe might leave behind.
    auto before = contents(outbox);

    OutboxTransport transport(outbox.string());
    // Repeated because something left by one probe could get in the way of the next. Each must
    // succeed, so an occupied name is no reason to report the store as broken.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(transport.probe());
    EXPECT_FALSE(transport.storage().fault());
    EXPECT_EQ(contents(outbox), before);
    EXPECT_EQ(read(victim), "precious");
    EXPECT_FALSE(fs::exists(unmade));
  }
}

TEST_F(StoreProbe, ARelayStartedBesideAPlantedLinkLeavesItsTargetAlone) {
  fs::create_directories(dir / "data" / "outbox");
  std::ofstream(dir / "victim.txt") << "precious";
  // The link exists before the program starts, so a probe made during startup meets it as well.
  fs::create_symlink(dir / "victim.txt", dir / "data" / "outbox" / ".storage-probe");
  int port = freePort();
  auto relay = startRelayProgram(
      {"DUSKVANE_RELAY_PORT=" + std::to_string(port), "DUSKVANE_RELAY_DATA_DIR=" + (dir / "data").string()}, {}, port,
      (dir / "relay.log").string());
  httplib::Client client("127.0.0.1", port);
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200) << health->body;
  // Stopping first brings shutdown into the check: neither the target nor the link itself may have
  // changed by the end.
  relay->signalAndWait(SIGTERM);
  EXPECT_EQ(read(dir / "victim.txt"), "precious");
  EXPECT_TRUE(fs::is_symlink(dir / "data" / "outbox" / ".storage-probe"));
}

TEST_F(StoreProbe, TheQueueProbeLeavesNoRowAndReusesItsSpace) {
  std::string path = (dir / "queue.sqlite3").string();
  MailQueue queue(path);
  // Reads through a connection of its own, so it sees only what the queue has committed. Any error
  // leaves -1, which cannot be mistaken for the expected count of 0.
  auto ask = [&](const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
  };
  ASSERT_TRUE(queue.probe());
  EXPECT_EQ(ask("SELECT COUNT(*) FROM storage_probe"), 0);
  // Measured after the first probe, which may still need new pages; later probes must get by with
  // those.
  long long pages = ask("PRAGMA page_count");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue.probe());
  EXPECT_EQ(ask("SELECT COUNT(*) FROM storage_probe"), 0);
  EXPECT_EQ(ask("PRAGMA page_count"), pages) << "each probe took new room in the database";
}

// Lets a held probe go however the test ends, before the server that waits for it goes.
struct Gate {
  // Declared before passed, which is initialised from it.
  std::promise<void> open;
  std::shared_future<void> passed = open.get_future().share();
  ~Gate() {
    // A promise can be fulfilled only once. When the test has already opened the gate this second
    // attempt throws, and letting that out of a destructor would end the program.
    try {
      open.set_value();
    } catch (const std::future_error&) {
    }
  }
};

TEST_F(StoreProbe, HealthzAnswersAtOnceWhileAProbeWaitsForItsDisk) {
  RelayConfig config;
  config.port = 0;
  Log log;
  MailQueue queue((dir / "queue.sqlite3").string());
  StorageHealth slow("outbox");
  RelayServer server(config, queue, log, [] {});
  server.watchWorker({[] { return true; }, [] { return DeliveryCounts{}; }});
  // Raised inside the probe while the test thread reads it, hence atomic.
  std::atomic<int> probes{0};
  // Declared after the server, so it is destroyed first and releases a held probe even when an
  // assertion ends the test early.
  Gate gate;
  server.watchStore(slow, [&] {
    ++probes;
    gate.passed.wait();
    slow.succeeded();
    return true;
  });
  slow.failed(StorageKind::IoError, "the disk hangs");
  ServerThread serving(server);
  auto client = serving.client();

  // The probe falls due 5 s after the failure and then hangs; every check meanwhile is
  // answered with what is known, and asks for no second probe.
  int answered = 0;
  auto deadline = std::chrono::steady_clock::now() + 15s;
  // Goes on until the probe has begun and three more checks were answered during it; answers from
  // before the probe do not count.
  while (probes == 0 || answered < 3) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the failing store was never probed";
    auto health = client.Get("/healthz");
    // The client gives up reading after five seconds, so a check stuck behind the probe ends in an
    // empty result here instead of hanging the test.
    ASSERT_TRUE(health) << "/healthz did not answer while the probe waited";
    EXPECT_EQ(health->status, 503);
    EXPECT_NE(health->body.find("the outbox cannot store mails"), std::string::npos) << health->body;
    if (probes > 0) ++answered;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(probes, 1);

  gate.open.set_value();
  // The probe finishes in its own time after the gate opens, so the recovery is polled for.
  EXPECT_TRUE(waitFor(
      [&] {
        auto health = client.Get("/healthz");
        return health && health->status == 200;
      },
      5s));
  // Still one: the held probe itself brought the store back, and the checks of a healthy store
  // start no other.
  EXPECT_EQ(probes, 1);
}

}  // namespace
}  // namespace relay
