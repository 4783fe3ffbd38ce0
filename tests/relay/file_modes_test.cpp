// The relay's folders and files hold players' addresses and mails: its user's alone,
// whatever the umask it is started with and whatever an older version left behind; and one
// relay's alone, a second one started on the same data folder refused.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "mail_queue.hpp"
#include "relay_process.hpp"

namespace fs = std::filesystem;

namespace {

class FileModes : public RelayProgramTest {
 protected:
  FileModes() : RelayProgramTest("relay-modes") {}
};

unsigned modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST_F(FileModes, StartedWithUmask000TheFoldersAre0700AndTheFiles0600) {
  fs::path data = dir / "data", outbox = data / "outbox";
  // What an older relay left, open to everyone; and a link in the outbox to a file elsewhere.
  fs::create_directories(outbox);
  { relay::MailQueue older((data / "queue.sqlite3").string()); }
  std::ofstream(outbox / "20240101-000000-1.eml") << "To: <old@example.org>\r\n\r\nold\r\n";
  std::ofstream(dir / "elsewhere") << "not the relay's";
  fs::create_symlink(dir / "elsewhere", outbox / "20240101-000000-2.eml");
  for (const fs::path& path : {data, outbox}) fs::permissions(path, fs::perms(0755));
  for (const fs::path& path : {data / "queue.sqlite3", outbox / "20240101-000000-1.eml", dir / "elsewhere"})
    fs::permissions(path, fs::perms(0644));

  mode_t before = ::umask(0);
  relay = startRelayProgram(env(), {}, port, (dir / "relay.log").string());
  ::umask(before);
  httplib::Client client("127.0.0.1", port);
  auto answer = client.Post("/send-email", {{"Origin", "duskvaneos://app"}},
                            R"({"to":"player@example.org","scenario":2,"name":"","sex":""})", "application/json");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  fs::path delivered;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& entry : fs::directory_iterator(outbox))
          if (entry.path().extension() == ".eml" && entry.path().filename().string().rfind("2024", 0) != 0)
            delivered = entry.path();
        return !delivered.empty();
      },
      std::chrono::seconds(10)))
      << log();

  EXPECT_EQ(modeOf(data), 0700u);
  EXPECT_EQ(modeOf(outbox), 0700u);
  for (const char* file : {"queue.sqlite3", "queue.sqlite3-wal", "queue.sqlite3-shm"})
    EXPECT_EQ(modeOf(data / file), 0600u) << file;
  EXPECT_EQ(modeOf(delivered), 0600u) << "a new mail";
  EXPECT_EQ(modeOf(outbox / "20240101-000000-1.eml"), 0600u) << "an older mail";
  EXPECT_EQ(modeOf(dir / "elsewhere"), 0644u) << "a link was followed";

  // A folder and a queue the relay makes itself, under umask 000.
  relay->signalAndWait(SIGTERM);
  fs::remove_all(data);
  ::umask(0);
  relay = startRelayProgram(env(), {}, port, (dir / "relay.log").string());
  ::umask(before);
  EXPECT_EQ(modeOf(data), 0700u);
  for (const char* file : {"queue.sqlite3", "queue.sqlite3-wal", "queue.sqlite3-shm"})
    EXPECT_EQ(modeOf(data / file), 0600u) << file;
  EXPECT_EQ(modeOf(outbox), 0700u);
}

TEST_F(FileModes, ASecondRelayOnTheDataFolderIsRefusedUntilTheFirstHasGone) {
  relay = startRelayProgram(env(), {}, port, (dir / "relay.log").string());
  int other = freePort();
  fs::path secondLog = dir / "second.log";
  std::vector<std::string> settings = env();
  std::replace(settings.begin(), settings.end(), "DUSKVANE_RELAY_PORT=" + std::to_string(port),
               "DUSKVANE_RELAY_PORT=" + std::to_string(other));
  auto second = [&] {
    return std::make_unique<Process>(std::vector<std::string>{RELAY_BINARY}, settings, secondLog.string());
  };
  auto refused = second();
  EXPECT_EQ(refused->wait(std::chrono::seconds(10)), 78) << "the status its units do not restart";
  std::ifstream in(secondLog);
  std::string said((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(said.find("not starting: another relay is running on the data folder " + (dir / "data").string()),
            std::string::npos)
      << said;
  EXPECT_FALSE(listening(other));
  httplib::Client client("127.0.0.1", port);
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200) << "the first carries on";

  // However the first ends, its lock goes with it.
  relay->signalAndWait(SIGKILL);
  relay = second();
  EXPECT_TRUE(waitFor([&] { return listening(other); }, std::chrono::seconds(10)));
}

}  // namespace
