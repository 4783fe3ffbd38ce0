// The relay as a program with its queue on a really full file system: a 1 MiB tmpfs that a
// small wrapper mounts in a mount namespace of the relay's own, fills with a filler file,
// and runs the relay in. The relay stays in the machine's network namespace, and the test
// reaches the tmpfs through /proc/<relay>/root.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "mail_queue.hpp"
#include "relay_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// FOLDER FREE_KIB SEED COMMAND...: mounts a 1 MiB tmpfs on FOLDER, copies SEED (unless
// empty) there as the queue, fills the rest with FOLDER/filler but FREE_KIB, and runs the
// command.
const char* const kFullDisk = R"(set -e
folder=$1 free=$2 seed=$3
shift 3
mount -t tmpfs -o size=1m relay-test "$folder"
mkdir "$folder/data"
if [ -n "$seed" ]; then cp "$seed" "$folder/data/queue.sqlite3"; fi
fill=$(( $(df -k --output=avail "$folder" | tail -n 1) - free ))
if [ "$fill" -gt 0 ]; then dd if=/dev/zero of="$folder/filler" bs=1024 count="$fill" 2>/dev/null; fi
exec "$@"
)";

class FullDisk : public testing::Test {
 protected:
  fs::path dir;
  int port = freePort();
  // How this machine lets the test mount a file system of its own.
  std::vector<std::string> unshare;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("relay-full-" + std::to_string(getpid()) + "-" + std::to_string(port));
    fs::remove_all(dir);
    fs::create_directories(dir / "fs");
    std::ofstream(dir / "full-disk.sh") << kFullDisk;
    // As root a mount namespace will do; otherwise a user namespace of its own as well.
    for (std::vector<std::string> way :
         {std::vector<std::string>{"unshare", "--mount", "--propagation", "private"},
          std::vector<std::string>{"unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"}}) {
      std::vector<std::string> check = way;
      check.insert(check.end(), {"sh", (dir / "full-disk.sh").string(), (dir / "fs").string(), "0", "", "true"});
      if (Process(check, {}, (dir / "mount-check.log").string()).wait() == 0) {
        unshare = way;
        return;
      }
    }
    std::ifstream said(dir / "mount-check.log");
    GTEST_SKIP() << "cannot mount a file system for the test: neither a mount namespace (as root) nor a user "
                    "namespace is allowed here:\n"
                 << std::string((std::istreambuf_iterator<char>(said)), {});
  }
  void TearDown() override { fs::remove_all(dir); }

  // The relay with its queue on the tmpfs, `freeKib` left free there, its outbox outside.
  std::unique_ptr<Process> startRelay(int freeKib, const std::string& seed = "") {
    std::vector<std::string> env = {
        "DUSKVANE_RELAY_PORT=" + std::to_string(port), "DUSKVANE_RELAY_DATA_DIR=" + (dir / "fs" / "data").string(),
        "DUSKVANE_RELAY_OUTBOX_DIR=" + (dir / "outbox").string(), "DUSKVANE_RELAY_CLIENT_PER_MINUTE=100000",
        // Only the disk bounds the mails here.
        "DUSKVANE_RELAY_NETWORK_PER_MINUTE=100000", "DUSKVANE_RELAY_IPV4_NETWORK_MAILS_PER_HOUR=100000",
        "DUSKVANE_RELAY_MAILS_PER_HOUR=100000"};
    std::vector<std::string> launcher = unshare;
    launcher.insert(launcher.end(),
                    {"sh", (dir / "full-disk.sh").string(), (dir / "fs").string(), std::to_string(freeKib), seed});
    return startRelayProgram(env, {}, port, (dir / "relay.log").string(), launcher);
  }

  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5, 0);
    return client.Get(path);
  }

  httplib::Result sendMail(const std::string& to) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5, 0);
    return client.Post("/send-email", {{"Origin", "duskvaneos://app"}},
                       nlohmann::json{{"to", to}, {"scenario", 3}, {"name", ""}, {"sex", ""}}.dump(),
                       "application/json");
  }

  // The recipient of each mail in the outbox, sorted.
  std::vector<std::string> outbox() {
    std::vector<std::string> recipients;
    if (!fs::exists(dir / "outbox")) return recipients;
    for (const auto& entry : fs::directory_iterator(dir / "outbox")) {
      if (entry.path().extension() != ".eml") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("To: <", 0) == 0) recipients.push_back(line.substr(5, line.find('>') - 5));
    }
    std::sort(recipients.begin(), recipients.end());
    return recipients;
  }

  std::string relayLog() {
    std::ifstream in(dir / "relay.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // /healthz says the queue cannot store mails for want of space.
  void expectQueueFull() {
    auto health = get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503) << health->body;
    auto body = nlohmann::json::parse(health->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << health->body;
    EXPECT_EQ(body["status"], "unavailable") << health->body;
    EXPECT_EQ(body["queue"], "not_writable") << health->body;
    EXPECT_EQ(body["outbox"], "ok") << health->body;
    EXPECT_NE(body.value("reason", "").find("the queue cannot store mails: no space left on the device"),
              std::string::npos)
        << health->body;
  }
};

TEST_F(FullDisk, TheQueueFillsUpIsReportedAndRecoversOnceSpaceIsFreedLosingNoMail) {
  auto relay = startRelay(400);
  auto health = get("/healthz");
  ASSERT_TRUE(health);
  ASSERT_EQ(health->status, 200) << "room for mails to begin with: " << health->body;

  std::set<std::string> accepted;
  bool refused = false;
  for (int i = 0; i < 1000 && !refused; ++i) {
    std::string to = "player" + std::to_string(i) + "@example.org";
    auto result = sendMail(to);
    ASSERT_TRUE(result) << "mail " << i;
    if (result->status == 200) {
      accepted.insert(to);
      continue;
    }
    ASSERT_EQ(result->status, 503) << result->body;
    EXPECT_NE(result->body.find("could not be stored"), std::string::npos) << result->body;
    refused = true;
  }
  ASSERT_TRUE(refused) << "the queue never filled up";
  EXPECT_FALSE(accepted.empty());

  expectQueueFull();
  std::string metrics = get("/metrics")->body;
  EXPECT_GE(metric(metrics, R"(duskvaneos_relay_storage_failures_total{store="queue",reason="no_space"})"), 1)
      << metrics;
  EXPECT_EQ(metric(metrics, R"(duskvaneos_relay_storage_writable{store="queue"})"), 0);
  EXPECT_EQ(metric(metrics, R"(duskvaneos_relay_storage_writable{store="outbox"})"), 1);

  // Space freed inside the relay's mount namespace. No mail comes: the probe finds the room.
  ASSERT_TRUE(
      fs::remove(fs::path("/proc") / std::to_string(relay->pid()) / "root" / (dir / "fs" / "filler").relative_path()));
  EXPECT_TRUE(waitFor(
      [&] {
        auto h = get("/healthz");
        return h && h->status == 200;
      },
      15s))
      << get("/healthz")->body;
  EXPECT_EQ(metric(get("/metrics")->body, R"(duskvaneos_relay_storage_writable{store="queue"})"), 1);
  auto after = sendMail("after@example.org");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200) << after->body;
  accepted.insert("after@example.org");

  // Every accepted mail reached the outbox, once, and no refused one did.
  std::vector<std::string> expected(accepted.begin(), accepted.end());
  EXPECT_TRUE(waitFor(
      [&] { return metric(get("/metrics")->body, "duskvaneos_relay_queue_depth") == 0 && outbox() == expected; }, 15s));
  EXPECT_EQ(outbox(), expected);
  std::string log = relayLog();
  EXPECT_NE(log.find("the queue cannot store mails: no space left on the device"), std::string::npos) << log;
  EXPECT_NE(log.find("the queue stores mails again"), std::string::npos) << log;
}

TEST_F(FullDisk, ARelayStartedOnAFullDiskSaysSoFromItsFirstHealthCheckAndStillDelivers) {
  // A queue an earlier run left with a mail in it, on a disk that filled up since: room to
  // open it, none for a mail-sized write.
  fs::path seed = dir / "seed.sqlite3";
  {
    relay::MailQueue queue(seed.string());
    queue.enqueue("held@example.org", 2, "To: <held@example.org>\r\nSubject: held\r\n\r\nheld\r\n", false,
                  std::time(nullptr));
  }
  auto relay = startRelay(64, seed.string());
  expectQueueFull();
  EXPECT_TRUE(waitFor([&] { return outbox() == std::vector<std::string>{"held@example.org"}; }, 10s))
      << "the mail it held was not delivered";

  // One line says why, however often the queue fails since.
  std::string log = relayLog();
  std::size_t lines = 0;
  for (auto at = log.find("cannot store mails"); at != std::string::npos; at = log.find("cannot store mails", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

}  // namespace
