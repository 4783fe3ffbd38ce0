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

// A relay killed while it writes a batch to the outbox leaves files half-written, each
// holding an address and a mail: --erase finds its address's among them, and the next start
// removes the rest, their mails written afresh.
TEST_F(EraseCommand, FilesAKillLeftHalfWrittenAreErasedAndRemovedAtTheNextStart) {
  fs::path part;
  std::vector<fs::path> parts;
  // Killed in the middle of the batch as a rule; should the kill come after its renames, it
  // is tried again.
  for (int attempt = 0; attempt < 5 && parts.empty(); ++attempt) {
    fs::remove_all(data());
    fs::create_directories(outbox());
    {
      // A batch's worth waiting, for as many addresses, each mail with a body to write.
      relay::MailQueue queue((data() / "queue.sqlite3").string());
      std::vector<relay::NewMail> mails;
      for (int i = 0; i < 256; ++i)
        mails.push_back(
            {"p" + std::to_string(i) + "@example.org", 2,
             "To: <p" + std::to_string(i) + "@example.org>\r\nSubject: x\r\n\r\n" + std::string(32 * 1024, 'x'), false,
             std::time(nullptr)});
      queue.enqueueGroup(mails);
    }
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, outbox().c_str(), IN_CLOSE_WRITE), 0);
    relay = std::make_unique<Process>(std::vector<std::string>{RELAY_BINARY}, env(), (dir / "relay.log").string());
    // Killed once ten files of the batch are written, long before the batch is renamed.
    int written = 0;
    alignas(inotify_event) char events[4096];
    pollfd ready{watch, POLLIN, 0};
    while (written < 10 && ::poll(&ready, 1, 10'000) == 1) {
      ssize_t n = ::read(watch, events, sizeof events);
      for (char* at = events; n > 0 && at < events + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        if (event->len && std::string_view(event->name).ends_with(".eml.part")) ++written;
        at += sizeof(inotify_event) + event->len;
      }
    }
    relay->signalAndWait(SIGKILL);
    ::close(watch);
    ASSERT_GE(written, 10) << log();
    for (const auto& entry : fs::directory_iterator(outbox()))
      if (entry.path().string().ends_with(".eml.part")) parts.push_back(entry.path());
  }
  ASSERT_FALSE(parts.empty()) << "every kill came after the batch was renamed";
  // One written whole: its address, and the mail.
  std::string address;
  for (const fs::path& candidate : parts)
    if (fs::file_size(candidate) > 32 * 1024) {
      part = candidate;
      std::string bytes = lowerBytes(candidate);
      address = bytes.substr(5, bytes.find('>') - 5);
      break;
    }
  ASSERT_FALSE(address.empty());

  std::string said;
  ASSERT_EQ(erase(address, said), 0) << said;
  EXPECT_NE(said.find("erased 2 mail(s) to the address (1 in the queue, 1 in the outbox)"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(part));
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(outbox())) left += entry.path().string().ends_with(".eml.part");
  EXPECT_EQ(left, parts.size() - 1) << "only the address's own";

  // Started again, even sending over SMTP now (to a server that is not there), it removes
  // the rest before it listens.
  relay = startRelayProgram(env({"DUSKVANE_RELAY_SMTP_URL=smtp://127.0.0.1:" + std::to_string(freePort()),
                                 "DUSKVANE_RELAY_RETRY_FIRST=1", "DUSKVANE_RELAY_RETRY_MAX=1"}),
                            {}, port, (dir / "relay.log").string());
  for (const auto& entry : fs::directory_iterator(outbox()))
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
  EXPECT_NE(log().find("outbox: removed " + std::to_string(left) + " mail file(s) left half-written"),
            std::string::npos)
      << log();
  // Every mail still waiting is written afresh by a relay delivering to the outbox.
  relay->signalAndWait(SIGTERM);
  relay = startRelayProgram(env(), {}, port, (dir / "relay.log").string());
  EXPECT_TRUE(waitFor([&] { return outboxRecipients().size() == 255; }, std::chrono::seconds(20))) << log();
  std::vector<std::string> recipients = outboxRecipients();
  EXPECT_EQ(std::count(recipients.begin(), recipients.end(), address), 0);
  for (const auto& entry : fs::directory_iterator(outbox()))
    EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
}

// A mail waiting for a mail server that does not answer, erased beside the running relay:
// its /metrics no longer counts it at the very next look.
TEST_F(EraseCommand, TheRunningRelaysMetricsFollowAnErasureAtOnce) {
  int closed = freePort();  // nothing listens there
  relay = startRelayProgram(
      env({"DUSKVANE_RELAY_SMTP_URL=smtp://127.0.0.1:" + std::to_string(closed), "DUSKVANE_RELAY_RETRY_FIRST=3600"}),
      {}, port, (dir / "relay.log").string());
  ASSERT_EQ(mail("waiting@example.org", 2), 200);
  ASSERT_EQ(mail("other@example.org", 2), 200);
  // Tried and waiting for its retry, held by no delivery.
  ASSERT_TRUE(waitFor([&] { return log().find("mail=2 attempt=1 failed, retry in") != std::string::npos; },
                      std::chrono::seconds(10)))
      << log();
  httplib::Client client("127.0.0.1", port);
  auto depth = [&] {
    auto answer = client.Get("/metrics");
    return answer ? metric(answer->body, "duskvaneos_relay_queue_depth") : -1;
  };
  ASSERT_EQ(depth(), 2);

  std::string said;
  ASSERT_EQ(erase("waiting@example.org", said), 0) << said;
  EXPECT_NE(said.find("(1 in the queue, 0 in the outbox)"), std::string::npos) << said;
  EXPECT_EQ(depth(), 1);
  ASSERT_EQ(erase("other@example.org", said), 0) << said;
  auto answer = client.Get("/metrics");
  ASSERT_TRUE(answer);
  EXPECT_EQ(metric(answer->body, "duskvaneos_relay_queue_depth"), 0);
  EXPECT_EQ(metric(answer->body, "duskvaneos_relay_queue_oldest_age_seconds"), 0);
  // Its own mails count as before.
  ASSERT_EQ(mail("third@example.org", 2), 200);
  EXPECT_EQ(depth(), 1);
}

}  // namespace
