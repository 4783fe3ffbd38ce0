#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "delivery.hpp"

namespace relay {
namespace {

// A transport that fails a set number of times before it succeeds.
class FlakyTransport : public Transport {
 public:
  explicit FlakyTransport(int failures) : failures_(failures) {}
  DeliveryOutcome deliver(const QueuedMail& mail) override {
    attempts.push_back(mail.id);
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
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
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
  FlakyTransport transport(1000);
  DeliveryWorker worker(queue, transport, config, log);
  for (std::time_t now = 1000; now <= 1400; now += 5) worker.deliverPending(now);
  EXPECT_EQ(queue.count("failed"), 1);
  EXPECT_EQ(queue.count("pending"), 0);
  std::size_t tries = transport.attempts.size();
  worker.deliverPending(5000);
  EXPECT_EQ(transport.attempts.size(), tries);
}

TEST_F(WorkerTest, TheQueueSurvivesReopening) {
  {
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

}  // namespace
}  // namespace relay
