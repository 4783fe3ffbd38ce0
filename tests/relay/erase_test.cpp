// duskvaneos-relay --erase: one mailbox's mails leave the queue and the outbox of a running
// relay, without a trace in the database's files, and the relay carries on.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "queue_fixture.hpp"
#include "relay_process.hpp"

namespace fs = std::filesystem;

namespace {

class EraseCommand : public RelayProgramTest {
 protected:
  EraseCommand() : RelayProgramTest("relay-erase") {}

  fs::path data() const { return dir / "data"; }
  fs::path outbox() const { return dir / "data" / "outbox"; }

  int mail(const std::string& to, int scenario) {
    httplib::Client client("127.0.0.1", port);
    auto answer =
        client.Post("/send-email", {{"Origin", "duskvaneos://app"}},
                    R"({"to":")" + to + R"(","scenario":)" + std::to_string(scenario) + R"(,"name":"","sex":""})",
                    "application/json");
    return answer ? answer->status : -1;
  }
  // The outbox's mails, by the address in their To: header.
  std::vector<std::string> outboxRecipients() {
    std::vector<std::string> recipients;
    if (!fs::exists(outbox())) return recipients;
    for (const auto& entry : fs::directory_iterator(outbox())) {
      if (entry.path().extension() != ".eml") continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("To: <", 0) == 0) recipients.push_back(line.substr(5, line.find('>') - 5));
    }
    std::sort(recipients.begin(), recipients.end());
    return recipients;
  }
  // The recipients of the queue's mails and once-a-day marks, read as a bystander would.
  std::vector<std::string> stored(const std::string& table) {
    return relay::firstColumn((data() / "queue.sqlite3").string(), "SELECT recipient FROM " + table + " ORDER BY recipient");
  }
  // The file's bytes in lower case.
  std::string lowerBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (char& c : bytes) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return bytes;
  }
  // Runs the command beside the relay, with its settings: its exit status, and what it said.
  int erase(const std::string& address, std::string& said) {
    fs::path output = dir / "erase.out";
    fs::remove(output);
    Process command({RELAY_BINARY, "--erase", address}, env(), output.string());
    int status = command.wait();
    std::ifstream in(output);
    said.assign((std::istreambuf_iterator<char>(in)), {});
    return status;
  }
};

TEST_F(EraseCommand, AnAddressLeavesTheQueueAndTheOutboxOfARunningRelayInEverySpelling) {
  relay = startRelayProgram(env(), {}, port, (dir / "relay.log").string());
  ASSERT_EQ(mail("Stranger@Example.org", 3), 200);  // once a day: leaves a mark too
  ASSERT_EQ(mail("stranger@example.org", 1), 200);
  ASSERT_EQ(mail("friend@example.org", 3), 200);
  ASSERT_TRUE(waitFor([&] { return outboxRecipients().size() == 3; }, std::chrono::seconds(10))) << log();

  std::string said;
  EXPECT_EQ(erase("not an address", said), 2);
  EXPECT_NE(said.find("not a mail address"), std::string::npos) << said;
  EXPECT_EQ(outboxRecipients().size(), 3u) << "a refused address erases nothing";
  EXPECT_EQ(stored("mails").size(), 3u);

  ASSERT_EQ(erase("stranger@example.org", said), 0) << said;
  EXPECT_NE(said.find("erased 4 mail(s) to stranger@example.org (2 in the queue, 2 in the outbox)"), std::string::npos)
      << said;
  EXPECT_EQ(stored("mails"), std::vector<std::string>{"friend@example.org"});
  EXPECT_EQ(stored("once_per_day"), std::vector<std::string>{"friend@example.org"});
  EXPECT_EQ(outboxRecipients(), std::vector<std::string>{"friend@example.org"});
  // Overwritten where it was stored, and no old page of it left in the write-ahead log.
  for (const char* file : {"queue.sqlite3", "queue.sqlite3-wal"})
    EXPECT_EQ(lowerBytes(data() / file).find("stranger"), std::string::npos) << file;

  // The relay carries on: a new mail is stored, delivered and counted as before.
  EXPECT_EQ(mail("another@example.org", 3), 200);
  EXPECT_TRUE(waitFor([&] { return outboxRecipients().size() == 2; }, std::chrono::seconds(10))) << log();
  EXPECT_EQ(stored("mails"), (std::vector<std::string>{"another@example.org", "friend@example.org"}))
      << "the relay and others share one queue still";
  EXPECT_EQ(mail("another@example.org", 3), 429) << "its once-a-day mark is kept as before";
  EXPECT_EQ(log().find("tranger@"), std::string::npos) << "an address in the log";

  // With the relay stopped, the same.
  EXPECT_EQ(relay->signalAndWait(SIGTERM), 0);
  ASSERT_EQ(erase("FRIEND@example.org.", said), 0) << said;
  EXPECT_NE(said.find("erased 2 mail(s) to friend@example.org (1 in the queue, 1 in the outbox)"), std::string::npos)
      << said;
  EXPECT_EQ(outboxRecipients(), std::vector<std::string>{"another@example.org"});
  EXPECT_EQ(stored("mails"), std::vector<std::string>{"another@example.org"});
}

}  // namespace
