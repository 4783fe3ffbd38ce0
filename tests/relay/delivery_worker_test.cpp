/*
 * Runs the delivery worker on a real queue file in a scratch folder, with transports that fail,
 * record or erase on purpose, and checks what the queue, the outbox and the log hold afterwards.
 * Mails are enqueued first; the worker then takes those that are due, passes them to the transport
 * and records each outcome as sent, pending again or failed. Some tests call deliverPending with a
 * time of their own and need no waiting, while others start the worker's threads and poll the
 * queue until it settles. The last test checks how addresses are removed from a server's replies.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "delivery.hpp"
#include "file_size_limit.hpp"
#include "relay_process.hpp"
#include "validation.hpp"

namespace relay {
namespace {

// A transport that fails a set number of times before it succeeds.
class FlakyTransport : public Transport {
 public:
  explicit FlakyTransport(int failures) : failures_(failures) {}
  DeliveryOutcome deliver(const QueuedMail& mail) override {
    attempts.push_back(mail.id);
    // With 4 failures the calls see 4, 3, 2 and 1 and fail, and the fifth succeeds. With 0 the
    // first call already succeeds.
    if (failures_-- > 0) return {false, "connection refused"};
    return {true, "test"};
  }
  std::vector<std::int64_t> attempts;

 private:
  int failures_;
};

class WorkerTest : public testing::Test {
 protected:
  // ctest runs tests side by side: each gets its own folder.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("relay-worker-" + std::to_string(::getpid()) + "-" +
                                                testing::UnitTest::GetInstance()->current_test_info()->name());
  // A folder left by an earlier run with the same process number is cleared first, as an old queue
  // file in it would bring its mails and numbering along.
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Short round values make the due times easy to work out: the first wait is 10 seconds, no
    // wait is longer than 60, and a mail is given up after 300.
    config.retryFirstSeconds = 10;
    config.retryMaxSeconds = 60;
    config.deliveryLifetimeSeconds = 300;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  RelayConfig config;
  Log log;
};

TEST_F(WorkerTest, RetriesWithDoublingWaitsUpToTheCapThenDelivers) {
  MailQueue queue((dir / "q.sqlite3").string());
  queue.enqueue("a@b.cd", 1, "message", false, 1000);
  FlakyTransport transport(4);
  DeliveryWorker worker(queue, transport, config, log);
  // Due times: 1000, then +10, +20, +40, +60 (capped).
  std::vector<std::time_t> expected = {1000, 1010, 1030, 1070, 1130};
  for (std::time_t due : expected) {
    // Asking one second early must attempt nothing, which pins each due time exactly. The count
    // returned is of attempts, so a failed one also gives 1.
    EXPECT_EQ(worker.deliverPending(due - 1), 0) << "attempted before " << due;
    EXPECT_EQ(worker.deliverPending(due), 1) << "not attempted at " << due;
  }
  EXPECT_EQ(transport.attempts.size(), 5u);
  EXPECT_EQ(queue.count("sent"), 1);
  EXPECT_EQ(queue.count("pending"), 0);
}

TEST_F(WorkerTest, GivesUpWhenTheLifetimeRunsOut) {
  MailQueue queue((dir / "q.sqlite3").string());
  queue.enqueue("a@b.cd", 1, "message", false, 1000);
  // The loop below makes 81 passes at most, so this transport cannot run out of failures and only
  // the lifetime can end the tries.
  FlakyTransport transport(1000);
  DeliveryWorker worker(queue, transport, config, log);
  for (std::time_t now = 1000; now <= 1400; now += 5) worker.deliverPending(now);
  EXPECT_EQ(queue.count("failed"), 1);
  EXPECT_EQ(queue.count("pending"), 0);
  std::size_t tries = transport.attempts.size();
  // A mail given up stays given up: long afterwards, no new attempt is added.
  worker.deliverPending(5000);
  EXPECT_EQ(transport.attempts.size(), tries);
}

TEST_F(WorkerTest, TheQueueSurvivesReopening) {
  {
    // The inner block closes the first queue before the file is opened again, so the mail has to
    // come from the disk.
    MailQueue queue((dir / "q.sqlite3").string());
    queue.enqueue("a@b.cd", 2, "kept", false, 1000);
  }
  MailQueue reopened((dir / "q.sqlite3").string());
  auto due = reopened.due(1000);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].message, "kept");
  EXPECT_EQ(due[0].recipient, "a@b.cd");
}

TEST_F(WorkerTest, TheOutboxHoldsOneCompleteFilePerMailAndKeepsOlderOnes) {
  OutboxTransport outbox((dir / "outbox").string());
  // The last value is the mail's time: 86400 seconds is one day after the epoch, hence
  // 19700102-000000 in the file name, followed by the mail's number 7.
  DeliveryOutcome outcome = outbox.deliver({7, "a@b.cd", "Subject: x\r\n\r\nbody\r\n", 0, 86400});
  ASSERT_TRUE(outcome.delivered);
  EXPECT_EQ(outcome.detail, (dir / "outbox" / "19700102-000000-7.eml").string());
  std::ifstream in(outcome.detail, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "Subject: x\r\n\r\nbody\r\n");
  EXPECT_FALSE(std::filesystem::exists(outcome.detail + ".part"));

  // A queue started afresh numbers its mails from 1 again; the old files stay.
  DeliveryOutcome later = outbox.deliver({7, "b@b.cd", "Subject: y\r\n\r\nbody\r\n", 0, 2 * 86400});
  ASSERT_TRUE(later.delivered);
  EXPECT_NE(later.detail, outcome.detail);
  EXPECT_TRUE(std::filesystem::exists(outcome.detail));
}

// Records every attempt; fails the mails whose number is a multiple of ten. Checks that no
// mail has left the queue before its delivery: at the k-th attempt, at least all but k
// mails still wait.
class RecordingTransport : public Transport {
 public:
  RecordingTransport(MailQueue& queue, int total) : queue_(queue), total_(total) {}
  DeliveryOutcome deliver(const QueuedMail& mail) override {
    // At the first attempt all 3000 mails must still be pending, at the second at least 2999, and
    // so on. A breach is counted here and asserted by the test once the worker has stopped.
    if (queue_.count("pending") < total_ - static_cast<int>(seen_++)) ++leftEarly;
    ++attempts[mail.id];
    if (mail.id % 10 == 0) return {false, "mailbox unavailable"};
    return {true, "test"};
  }
  std::map<std::int64_t, int> attempts;
  int leftEarly = 0;

 private:
  MailQueue& queue_;
  int total_;
  std::size_t seen_ = 0;
};

// Of 3000 mails the 300 with numbers divisible by ten fail. Half of those, divisible by twenty,
// are too old and are given up; the other 150 stay pending for a retry, and 2700 are delivered.
TEST_F(WorkerTest, TheWorkerDrainsABurstInBatchesDeliveringEachMailOnce) {
  constexpr int kMails = 3000;
  MailQueue queue((dir / "q.sqlite3").string());
  std::time_t now = std::time(nullptr);
  std::vector<NewMail> mails;
  // Every other failing mail is past its lifetime (given up); the rest are retried later.
  for (int id = 1; id <= kMails; ++id) {
    // Five seconds beyond the lifetime of 300, so the first failure of such a mail is also its
    // last.
    std::time_t created = id % 20 == 0 ? now - config.deliveryLifetimeSeconds - 5 : now;
    // The loop's id has to equal the number the fresh queue gives the mail, because the transport
    // decides by that number which ones fail.
    mails.push_back({"p" + std::to_string(id) + "@x.y", 2, "message " + std::to_string(id), false, created});
  }
  queue.enqueueGroup(mails);
  RecordingTransport transport(queue, kMails);
  testing::internal::CaptureStderr();
  DeliveryWorker worker(queue, transport, config, log);
  EXPECT_FALSE(worker.alive());
  worker.start();
  worker.wake();
  // The queue does not empty: it settles at 150 mails waiting for their retry. Their wait is 10
  // seconds, so the test counts on stopping before a second attempt begins.
  bool drained = waitFor([&] { return queue.stats().pending == kMails / 20; }, std::chrono::seconds(60));
  EXPECT_TRUE(worker.alive());
  // The transport's map has no lock, so the worker is stopped before the test reads it.
  worker.stop();
  // The capture ends before the first assertion that can leave the test; otherwise standard error
  // would stay captured for the tests that follow.
  std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(drained) << queue.stats().pending << " still pending";
  EXPECT_FALSE(worker.alive());

  EXPECT_EQ(transport.leftEarly, 0) << "a mail was marked before its delivery";
  ASSERT_EQ(transport.attempts.size(), static_cast<std::size_t>(kMails));
  for (auto [id, count] : transport.attempts) ASSERT_EQ(count, 1) << "mail " << id;
  DeliveryStats stats = worker.stats();
  EXPECT_EQ(stats.delivered, kMails * 9 / 10);
  EXPECT_EQ(stats.retries, kMails / 20);
  EXPECT_EQ(stats.givenUp, kMails / 20);
  EXPECT_EQ(queue.count("sent"), stats.delivered);
  EXPECT_EQ(queue.count("failed"), stats.givenUp);
  EXPECT_EQ(logged.find("@x.y"), std::string::npos) << "an address in the log";
}

TEST_F(WorkerTest, AnOutboxBatchKeepsGoingPastAFileItCannotStore) {
  OutboxTransport outbox((dir / "outbox").string());
  std::vector<QueuedMail> mails = {{1, "a@b.cd", "one", 0, 0}, {2, "a@b.cd", "two", 0, 0}, {3, "a@b.cd", "three", 0, 0}};
  // A folder where the second file should go: its rename fails.
  std::filesystem::create_directories(dir / "outbox" / "19700101-000000-2.eml");
  int asked = 0;
  // The callback agrees three times, once for each mail. The second mail's failure must not use up
  // the batch, so the third is still asked about and written.
  auto outcomes = outbox.deliverMany(mails, [&] { return ++asked <= 3; });
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].delivered);
  EXPECT_FALSE(outcomes[1].delivered);
  EXPECT_TRUE(outcomes[2].delivered);
  for (int i : {0, 2}) {
    std::ifstream in(outcomes[i].detail, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), mails[i].message);
  }
  for (auto& entry : std::filesystem::directory_iterator(dir / "outbox"))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  // One blocked name says nothing about the folder as a whole, so the outbox still counts as
  // writable.
  EXPECT_FALSE(outbox.storage().fault()) << "a file in the way is no fault of the outbox";

  // Told to stop after the first mail: only that one is attempted.
  asked = 0;
  // The second question is answered with no, and the result is then shorter than the list of
  // mails: a mail that was not attempted has no outcome.
  outcomes = outbox.deliverMany({{4, "a@b.cd", "four", 0, 0}, {5, "a@b.cd", "five", 0, 0}},
                                [&] { return ++asked <= 1; });
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].delivered);
  EXPECT_FALSE(std::filesystem::exists(dir / "outbox" / "19700101-000000-5.eml"));
}

TEST_F(WorkerTest, AnOutboxTheDiskRefusesIsNotWritableUntilAMailOrAProbeFits) {
  OutboxTransport outbox((dir / "outbox").string());
  auto always = [] { return true; };
  for (bool byProbe : {false, true}) {
    SCOPED_TRACE(byProbe ? "recovered by a probe" : "recovered by a mail");
    {
      // The limit of 4096 bytes stands in for a full disk, since a mail of 8192 does not fit. It
      // holds until the end of this block.
      FileSizeLimit full(4096);
      auto outcomes = outbox.deliverMany({{1, "a@b.cd", std::string(8192, 'm'), 0, 0}}, always);
      ASSERT_EQ(outcomes.size(), 1u);
      EXPECT_FALSE(outcomes[0].delivered);
      std::optional<StorageFault> fault = outbox.storage().fault();
      ASSERT_TRUE(fault);
      EXPECT_EQ(fault->kind, StorageKind::NoSpace) << fault->detail;
      // A probe under the same limit fails as well and leaves the fault in place.
      EXPECT_FALSE(outbox.probe());
    }
    // Lifting the limit does not clear the fault by itself; it takes a write that succeeds, by a
    // mail in the first round and by a probe in the second.
    EXPECT_TRUE(outbox.storage().fault());
    if (byProbe)
      EXPECT_TRUE(outbox.probe());
    else
      EXPECT_TRUE(outbox.deliver({2, "a@b.cd", "two", 0, 0}).delivered);
    EXPECT_FALSE(outbox.storage().fault());
  }
  // Two rounds give two failures, one for each refused mail. The failed probes are not counted, or
  // there would be four.
  EXPECT_EQ(outbox.storage().failures(), (std::map<StorageKind, long long>{{StorageKind::NoSpace, 2}}));
  // Neither the refused mail nor a probe left anything behind.
  std::vector<std::string> left;
  for (auto& entry : std::filesystem::directory_iterator(dir / "outbox")) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"19700101-000000-2.eml"});
}

// An outbox whose mails are erased from the queue while they are being written.
class ErasingOutbox : public OutboxTransport {
 public:
  ErasingOutbox(const std::string& folder, MailQueue& queue) : OutboxTransport(folder), queue_(queue) {}
  std::vector<DeliveryOutcome> deliverMany(const std::vector<QueuedMail>& mails,
                                           const std::function<bool()>& keepGoing) override {
    // The order matters: the files are written first, then the mail is erased, and only then does
    // the worker get the outcomes. It therefore holds a successful delivery for a mail the queue
    // no longer knows.
    auto outcomes = OutboxTransport::deliverMany(mails, keepGoing);
    queue_.erase([](const std::string& recipient) { return recipient == "erased@b.cd"; });
    return outcomes;
  }

 private:
  MailQueue& queue_;
};

TEST_F(WorkerTest, AMailErasedOnItsWayLeavesNoFileAndIsAnnouncedToNobody) {
  MailQueue queue((dir / "q.sqlite3").string());
  queue.enqueueGroup({{"erased@b.cd", 1, "To: <erased@b.cd>\r\n\r\none", false, 1000},
                      {"kept@b.cd", 1, "To: <kept@b.cd>\r\n\r\ntwo", false, 1000}});
  ErasingOutbox outbox((dir / "outbox").string(), queue);
  DeliveryWorker worker(queue, outbox, config, log);
  std::vector<std::string> announced;
  worker.onDelivered([&](const std::string& path) { announced.push_back(path); });
  testing::internal::CaptureStderr();
  // Both mails were attempted, so both count, although one of them is gone by the time its outcome
  // is recorded.
  EXPECT_EQ(worker.deliverPending(1000), 2);
  std::string logged = testing::internal::GetCapturedStderr();
  std::vector<std::string> left;
  for (auto& entry : std::filesystem::directory_iterator(dir / "outbox")) left.push_back(entry.path().filename());
  // Time 1000 is 00:16:40 on the first day, hence 001640 in the name. Only the kept mail, number
  // 2, has a file left.
  EXPECT_EQ(left, std::vector<std::string>{"19700101-001640-2.eml"});
  EXPECT_EQ(announced, std::vector<std::string>{(dir / "outbox" / "19700101-001640-2.eml").string()});
  EXPECT_EQ(queue.count("sent"), 1);
  EXPECT_NE(logged.find("mail=1 was erased on its way: its file is removed"), std::string::npos) << logged;
}

TEST_F(WorkerTest, OnItsStartTheWorkerDeletesTheMailsKeptLongEnoughAndLogsNoAddress) {
  MailQueue queue((dir / "q.sqlite3").string());
  std::time_t now = std::time(nullptr);
  // The newest mail is of now: the retention counts back from it.
  queue.enqueueGroup({{"old@b.cd", 1, "old", false, now - 49 * 3600}, {"new@b.cd", 1, "new", false, now}});
  FlakyTransport transport(0);
  DeliveryWorker worker(queue, transport, config, log);
  // Both mails are delivered before the worker starts, so two are recorded as sent and the start
  // has a finished mail to remove.
  ASSERT_EQ(worker.deliverPending(now), 2);
  testing::internal::CaptureStderr();
  worker.start();
  bool pruned = waitFor([&] { return queue.count("sent") == 1; }, std::chrono::seconds(10));
  worker.stop();
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(pruned);
  EXPECT_NE(logged.find("queue: removed 1 delivered or given-up mail(s) older than 48 h"), std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("@b.cd"), std::string::npos) << logged;
}

}  // namespace
}  // namespace relay

namespace relay {
namespace {

// Hands mails over one by one, as SMTP does, on sessions side by side: sleeps a moment in
// each delivery and notes how many run at once, and checks at each mail that every mail
// handed over before it is already recorded (but for those the other sessions may be
// recording at that moment).
class SessionTransport : public Transport {
 public:
  SessionTransport(MailQueue& queue, int sessions) : queue_(queue), sessions_(sessions) {}
  // Returning true marks this transport as one that takes mails singly, which the session test
  // below relies on.
  bool oneByOne() const override { return true; }
  DeliveryOutcome deliver(const QueuedMail& mail) override {
    {
      // The lock covers the counters only and is released before the sleep. Held throughout, it
      // would force the deliveries into a row and most could not rise above 1.
      std::lock_guard lock(mutex_);
      // With a single session nothing may be outstanding: once ten mails are finished, the queue
      // must show ten as sent before the next is taken.
      if (queue_.count("sent") < finished_ - (sessions_ - 1)) ++unrecorded;
      ++running_;
      most = std::max(most, running_);
      ++attempts[mail.id];
    }
    // The pause keeps each delivery open long enough for another session to begin one.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard lock(mutex_);
    --running_;
    ++finished_;
    return {true, "test"};
  }
  std::map<std::int64_t, int> attempts;
  int most = 0;
  int unrecorded = 0;

 private:
  MailQueue& queue_;
  int sessions_;
  std::mutex mutex_;
  int running_ = 0;
  int finished_ = 0;
};

TEST_F(WorkerTest, SessionsSideBySideEachTakeTheirOwnMailsAndRecordEachAsItIsHandedOver) {
  constexpr int kMails = 400;
  MailQueue queue((dir / "q.sqlite3").string());
  // The queue is kept from one round to the next, so the number of sent mails to wait for is 400
  // after the first and 800 after the second.
  int round = 0;
  for (int sessions : {1, 4}) {
    SCOPED_TRACE(std::to_string(sessions) + " sessions");
    ++round;
    std::vector<NewMail> mails;
    for (int i = 1; i <= kMails; ++i)
      // Asked for now: mails sent long ago would be deleted by the worker's start.
      mails.push_back({"p" + std::to_string(round) + "-" + std::to_string(i) + "@x.y", 2, "m", false, std::time(nullptr)});
    queue.enqueueGroup(mails);
    // Set before the worker is constructed below, so that it sees the number of sessions for this
    // round.
    config.deliveryConnections = sessions;
    SessionTransport transport(queue, sessions);
    testing::internal::CaptureStderr();
    DeliveryWorker worker(queue, transport, config, log);
    worker.start();
    worker.wake();
    bool drained = waitFor([&] { return queue.count("sent") == kMails * round; }, std::chrono::seconds(60));
    worker.stop();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(drained) << queue.stats().pending << " still pending";
    ASSERT_EQ(transport.attempts.size(), static_cast<std::size_t>(kMails));
    for (auto [id, count] : transport.attempts) ASSERT_EQ(count, 1) << "mail " << id;
    EXPECT_EQ(transport.unrecorded, 0) << "a mail went before the outcome of one before it was written";
    EXPECT_LE(transport.most, sessions);
    if (sessions > 1) {
      EXPECT_GT(transport.most, 1) << "the sessions never ran side by side";
    }
  }
}

// The code and the wording of the reply survive, and only the address gives way. Line ends and
// control characters each become one space, which is why "bad" and "line" end up two spaces apart.
TEST(ServerReplies, KeepTheServersWordsWithoutAnyAddress) {
  struct Case {
    const char* reply;
    const char* kept;
  };
  for (const Case& c : {
           Case{"550 5.1.1 <player@example.org>: Recipient address rejected: User unknown",
                "550 5.1.1 <address>: Recipient address rejected: User unknown"},
           Case{"550 5.7.1 Message to player@example.org refused.", "550 5.7.1 Message to <address> refused."},
           // "from=noreply@duskvane.dusk" could be one player's address as a whole.
           Case{"554 5.7.1 rejected (from=noreply@duskvane.dusk, to=a.b+c@x.y)",
                "554 5.7.1 rejected (<address>, <address>)"},
           Case{"550 <perm'carol@example.org>", "550 <address>"},
           Case{"452 4.2.2 Mailbox full", "452 4.2.2 Mailbox full"},
           Case{"550 bad\r\nline\x01", "550 bad  line "},
       }) {
    EXPECT_EQ(withoutAddresses(c.reply), c.kept);
  }
  // A very long reply is cut, so a server cannot fill the log: 5000 characters shrink to 410 at
  // most.
  EXPECT_LE(withoutAddresses(std::string(5000, 'x')).size(), 410u);
  // Whatever the relay takes as an address goes as a whole, wherever the character stands.
  for (int c = 0; c < 0x100; ++c) {
    std::string character(1, static_cast<char>(c));
    for (const std::string& address : {"a" + character + "b@x.y", character + "b@x.y", "b@x.y" + character + "z"}) {
      // Combinations the relay would not accept as an address are passed over, as no promise is
      // made about how they are masked.
      if (!isValidAddress(address)) continue;
      EXPECT_EQ(withoutAddresses("550 mail to " + address + " refused"), "550 mail to <address> refused") << address;
    }
  }
}

}  // namespace
}  // namespace relay
