// duskvaneos-relay --erase: one mailbox's mails, the address read from standard input,
// leave the queue and the outbox of a running relay (half-written files too), without a
// trace in the database's files or in what the command says, and the relay carries on, its
// /metrics following at once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/inotify.h>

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
  // Runs the command beside the relay, with its settings and `input` on its standard input:
  // its exit status, and what it said.
  int run(const std::vector<std::string>& args, const std::string& input, std::string& said) {
    fs::path output = dir / "erase.out", in = dir / "erase.in";
    fs::remove(output);
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> command = {RELAY_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    int status = Process(command, env(), output.string(), in.string()).wait();
    std::ifstream result(output);
    said.assign((std::istreambuf_iterator<char>(result)), {});
    return status;
  }
  // The documented form: the address on standard input.
  int erase(const std::string& address, std::string& said) { return run({"--erase"}, address + "\n", said); }
};

TEST_F(EraseCommand, AnAddressLeavesTheQueueAndTheOutboxOfARunningRelayInEverySpelling) {
  relay = startRelayProgram(env(), {}, port, (dir / "relay.log").string());
  ASSERT_EQ(mail("Stranger@Example.org", 3), 200);  // once a day: leaves a mark too
  ASSERT_EQ(mail("stranger@example.org", 1), 200);
  ASSERT_EQ(mail("friend@example.org", 3), 200);
  ASSERT_TRUE(waitFor([&] { return outboxRecipients().size() == 3; }, std::chrono::seconds(10))) << log();

  // A file elsewhere with a second name in the outbox, naming the address.
  const std::string outside = "To: <stranger@example.org>\r\n\r\nsomeone's own file\r\n";
  std::ofstream(dir / "outside.eml") << outside;
  fs::create_hard_link(dir / "outside.eml", outbox() / "20990101-000000-99.eml");

  // What standard input may hold that erases nothing, and the address never repeated back.
  struct Refused {
    const char* input;
    const char* says;
  } refused[] = {
      {"not an address\n", "not a mail address"},
      {"", "no address on standard input"},
      {" \n\t\n", "no address on standard input"},
      {"stranger@example.org\nfriend@example.org\n", "one address at a time"},
  };
  std::string said;
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(run({"--erase"}, c.input, said), 2);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_NE(said.find("nothing was erased"), std::string::npos) << said;
    EXPECT_EQ(said.find("tranger"), std::string::npos) << said;
    EXPECT_EQ(said.find("not an address"), std::string::npos) << said;
  }
  EXPECT_EQ(outboxRecipients().size(), 4u) << "a refused address erases nothing";
  EXPECT_EQ(stored("mails").size(), 3u);

  // One line with white space and a CRLF around it, in another spelling.
  ASSERT_EQ(run({"--erase"}, "  Stranger@EXAMPLE.org. \r\n", said), 0) << said;
  EXPECT_NE(said.find("erased 5 mail(s) to the address (2 in the queue, 3 in the outbox)"), std::string::npos) << said;
  EXPECT_EQ(said.find("tranger@"), std::string::npos) << "the address in the output: " << said;
  EXPECT_NE(said.find("20990101-000000-99.eml had another name"), std::string::npos) << said;
  EXPECT_EQ(lowerBytes(dir / "outside.eml"), "to: <stranger@example.org>\r\n\r\nsomeone's own file\r\n")
      << "a file outside the outbox was overwritten through its second name";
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

  // With the relay stopped, the same; and the older form, the address as an argument.
  EXPECT_EQ(relay->signalAndWait(SIGTERM), 0);
  ASSERT_EQ(run({"--erase", "FRIEND@example.org."}, "", said), 0) << said;
  EXPECT_NE(said.find("erased 2 mail(s) to the address (1 in the queue, 1 in the outbox)"), std::string::npos) << said;
  EXPECT_EQ(outboxRecipients(), std::vector<std::string>{"another@example.org"});
  EXPECT_EQ(stored("mails"), std::vector<std::string>{"another@example.org"});
}

}  // namespace
