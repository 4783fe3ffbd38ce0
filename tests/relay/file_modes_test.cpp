// The relay's folders and files hold players' addresses and mails: its user's alone,
// whatever the umask it is started with and whatever an older version left behind.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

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

}  // namespace
