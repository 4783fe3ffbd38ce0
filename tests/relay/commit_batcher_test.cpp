/*
 * Submits mails to a CommitBatcher and checks what its callbacks report against what the MailQueue
 * then holds. Mails may be submitted before or after start(); they are stored in groups, one
 * transaction each, and a mail's callback runs once the fate of its group is known. stop() returns
 * when all mails submitted before it are answered, so the tests read their plain variables after
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "commit_batcher.hpp"
#include "queue_fixture.hpp"

namespace relay {
namespace {

using BatcherTest = QueueTest;

NewMail mailTo(const std::string& recipient, int scenario = 2, bool oncePerDay = false) {
  return {recipient, scenario, "Subject: s\r\n\r\nbody\r\n", oncePerDay, 5000};
}

TEST_F(BatcherTest, MailsFromManyThreadsAreEachStoredOnceAndAnsweredAfterTheirCommit) {
  MailQueue queue(dbPath());
  Log log;
  std::atomic<int> wakes{0};
  CommitBatcher batcher(queue, log, [&] { ++wakes; });
  batcher.start();

  constexpr int kThreads = 8, kEach = 100, kMails = kThreads * kEach;
  std::vector<std::atomic<int>> answers(kMails);
  // early counts answers that ran ahead of their commit: at the fifth answer answered is still 4,
  // so at least five mails must be pending.
  std::atomic<int> answered{0}, queued{0}, early{0};
  std::promise<void> allAnswered;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Gives each mail its own number and address: thread 2 at i = 5 has number 205.
        int n = t * kEach + i;
        // Once a day per address: a second store of the same mail would be refused.
        batcher.submit(mailTo("p" + std::to_string(n) + "@x.y", 3, true), [&, n](StoreOutcome outcome) {
          ++answers[n];
          queued += outcome == StoreOutcome::Queued;
          // Answers come one at a time, each after its group's commit.
          if (queue.count("pending") < answered + 1) ++early;
          // Only one callback can see the count reach 800, which matters because a promise may be
          // set only once.
          if (++answered == kMails) allAnswered.set_value();
        });
      }
    });
  // Joined threads have submitted everything, but answers may still be on their way, hence the
  // wait for the promise.
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(allAnswered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  batcher.stop();

  EXPECT_EQ(early, 0) << "answered before the mail was on disk";
  EXPECT_EQ(queued, kMails);
  for (int n = 0; n < kMails; ++n) EXPECT_EQ(answers[n], 1) << "mail " << n;
  EXPECT_EQ(queue.count("pending"), kMails);
  EXPECT_LT(batcher.groups(), kMails) << "every mail took a transaction of its own";
  EXPECT_GE(wakes, 1);
  // The queue's consumer is woken at most once per group, not once per mail.
  EXPECT_LE(wakes, batcher.groups());
}

TEST_F(BatcherTest, WhatWaitsAtStartIsOneGroupWithOncePerDayInsideIt) {
  MailQueue queue(dbPath());
  Log log;
  CommitBatcher batcher(queue, log, [] {});
  std::vector<StoreOutcome> outcomes;
  // The second mail is refused although the first is not committed yet. The third has the same
  // address but another scenario, so the once-a-day rule looks at both.
  for (const NewMail& mail : {mailTo("a@x.y", 3, true), mailTo("a@x.y", 3, true), mailTo("a@x.y", 4, true)})
    batcher.submit(mail, [&](StoreOutcome outcome) { outcomes.push_back(outcome); });
  batcher.start();
  batcher.stop();
  EXPECT_EQ(outcomes,
            (std::vector<StoreOutcome>{StoreOutcome::Queued, StoreOutcome::AlreadySentToday, StoreOutcome::Queued}));
  EXPECT_EQ(batcher.groups(), 1);
  EXPECT_EQ(queue.count("pending"), 2);
}

TEST_F(BatcherTest, AFailedTransactionAnswersTheWholeGroupFailedAndLogsNoAddress) {
  MailQueue queue(dbPath());
  Log log;
  std::atomic<int> wakes{0};
  CommitBatcher batcher(queue, log, [&] { ++wakes; });
  poison("bad@x.y");
  std::vector<StoreOutcome> outcomes;
  std::atomic<std::size_t> answered{0};
  auto keep = [&](StoreOutcome outcome) {
    // Stored before the count goes up, so the loop that waits for three answers finds all three
    // outcomes in the vector.
    outcomes.push_back(outcome);
    ++answered;
  };
  batcher.submit(mailTo("good@x.y", 3, true), keep);
  batcher.submit(mailTo("bad@x.y"), keep);
  batcher.submit(mailTo("other@x.y"), keep);
  testing::internal::CaptureStderr();
  batcher.start();
  while (answered < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string logged = testing::internal::GetCapturedStderr();

  EXPECT_EQ(outcomes, std::vector<StoreOutcome>(3, StoreOutcome::Failed));
  EXPECT_EQ(queue.stats().pending, 0);
  EXPECT_EQ(wakes, 0);
  EXPECT_NE(logged.find("group of 3"), std::string::npos) << logged;
  EXPECT_EQ(logged.find('@'), std::string::npos) << logged;

  // The next group is stored as usual, once-a-day mark included.
  cure();
  // This address and scenario were in the failed group; being queued now shows that its once-a-day
  // mark was undone along with the mail.
  batcher.submit(mailTo("good@x.y", 3, true), keep);
  batcher.submit(mailTo("good@x.y", 3, true), keep);
  batcher.stop();
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(outcomes[3], StoreOutcome::Queued);
  EXPECT_EQ(outcomes[4], StoreOutcome::AlreadySentToday);
  // Holds whether the last two mails share a group or not: one that stores nothing wakes nobody.
  EXPECT_EQ(wakes, 1);
}

TEST_F(BatcherTest, StopAnswersEverythingSubmittedBeforeItAndRefusesWhatComesAfter) {
  MailQueue queue(dbPath());
  Log log;
  // Without start(), stop() itself has to see to the waiting mails. Both rounds share the queue,
  // so before is 0 and then 300.
  for (bool started : {true, false}) {
    SCOPED_TRACE(started ? "started" : "never started");
    CommitBatcher batcher(queue, log, [] {});
    if (started) batcher.start();
    std::atomic<int> queued{0};
    int before = queue.count("pending");
    for (int i = 0; i < 300; ++i)
      batcher.submit(mailTo("s" + std::to_string(i) + "@x.y"),
                     [&](StoreOutcome outcome) { queued += outcome == StoreOutcome::Queued; });
    batcher.stop();
    EXPECT_EQ(queued, 300);
    EXPECT_EQ(queue.count("pending"), before + 300);

    bool refused = false;
    batcher.submit(mailTo("late@x.y"), [&](StoreOutcome outcome) { refused = outcome == StoreOutcome::Failed; });
    // A plain bool is enough here, as the callback must have run by the time submit() returns.
    EXPECT_TRUE(refused) << "not answered at once";
    EXPECT_EQ(queue.count("pending"), before + 300);
  }
}

}  // namespace
}  // namespace relay
