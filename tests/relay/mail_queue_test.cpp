#include <gtest/gtest.h>

#include "file_size_limit.hpp"
#include "queue_fixture.hpp"
#include "relay_server.hpp"

namespace relay {
namespace {

constexpr std::time_t kDay = 86400;

TEST_F(QueueTest, AGroupIsStoredWithOncePerDayDecidedMailByMail) {
  MailQueue queue(dbPath());
  // An earlier group already sent scenario 3 to a@x.y today.
  ASSERT_EQ(queue.enqueueGroup({{"a@x.y", 3, "earlier", true, 10 * kDay + 5}}),
            std::vector<EnqueueResult>{EnqueueResult::Queued});

  struct Case {
    NewMail mail;
    EnqueueResult expected;
  };
  const std::time_t now = 10 * kDay + 100;
  std::vector<Case> cases = {
      {{"a@x.y", 3, "m1", true, now}, EnqueueResult::AlreadySentToday},      // the earlier group's
      {{"A@x.y", 3, "m1", true, now}, EnqueueResult::AlreadySentToday},  // the same mailbox
      {{"b@x.y", 3, "m2", true, now}, EnqueueResult::Queued},
      {{"b@x.y", 3, "m3", true, now}, EnqueueResult::AlreadySentToday},      // same group, same day
      {{"b@x.y", 4, "m4", true, now}, EnqueueResult::Queued},                // other scenario
      {{"b@x.y", 3, "m5", true, 11 * kDay}, EnqueueResult::Queued},          // next UTC day
      {{"b@x.y", 3, "m6", false, now}, EnqueueResult::Queued},               // not once a day
      {{"b@x.y", 3, "m7", false, now}, EnqueueResult::Queued},
  };
  std::vector<NewMail> group;
  for (const Case& c : cases) group.push_back(c.mail);
  std::vector<EnqueueResult> results = queue.enqueueGroup(group);
  ASSERT_EQ(results.size(), cases.size());
  int queued = 1;  // the earlier one
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(results[i], cases[i].expected) << "mail " << cases[i].mail.message;
    queued += results[i] == EnqueueResult::Queued;
  }
  EXPECT_EQ(queue.count("pending"), queued);

  // Stored as given, in order.
  std::vector<std::string> stored;
  for (const QueuedMail& mail : queue.due(20 * kDay, 100)) stored.push_back(mail.message);
  EXPECT_EQ(stored, (std::vector<std::string>{"earlier", "m2", "m4", "m5", "m6", "m7"}));
}

TEST_F(QueueTest, EachKindOfMailHasItsAllowanceWithinEveryDayAndHourOfTheMailsStored) {
  MailQueue queue(dbPath());
  queue.limit({3, 2, 2});  // codes a day, mail 2 a day, each kind an hour
  const std::time_t t = 100 * kDay;
  struct Case {
    NewMail mail;
    EnqueueResult expected;
  } cases[] = {
      {{"a@x.y", 1, "code 1", false, t}, EnqueueResult::Queued},
      {{"A@x.y", 1, "code 2", false, t + 10}, EnqueueResult::Queued},                       // another spelling
      {{"a@x.y", 1, "code 3", false, t + 20}, {EnqueueResult::OverAllowance, 3580}},       // the hour's 2
      {{"a@x.y", 1, "code 3", false, t + 3601}, EnqueueResult::Queued},                    // the first left the hour
      {{"a@x.y", 1, "code 4", false, t + 7200}, {EnqueueResult::OverAllowance, 86400 - 7200}},  // the day's 3
      {{"a@x.y", 2, "story 1", false, t + 7200}, EnqueueResult::Queued},                   // codes block no story
      {{"a@x.y", 3, "story 2", true, t + 7201}, EnqueueResult::Queued},
      // Mails 3 and 4 are once a day already: no one's mail 2 uses their room.
      {{"a@x.y", 4, "story 3", true, t + 7202}, EnqueueResult::Queued},
      {{"a@x.y", 3, "story 2", true, t + 7203}, EnqueueResult::AlreadySentToday},
      {{"a@x.y", 2, "story 1 again", false, t + 7204}, EnqueueResult::Queued},
      {{"A@x.y", 2, "story 1 thrice", false, t + 7205}, {EnqueueResult::OverAllowance, 86400 - 5}},  // mail 2's 2
      {{"b@x.y", 1, "other code", false, t + 7200}, EnqueueResult::Queued},                // another address
      {{"a@x.y", 1, "code 4", false, t + kDay + 1}, EnqueueResult::Queued},                // the first left the day
  };
  std::vector<NewMail> group;
  for (const Case& c : cases) group.push_back(c.mail);
  // One group counts in order, as one mail after another would.
  std::vector<EnqueueResult> results = queue.enqueueGroup(group);
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].status, cases[i].expected.status) << "mail " << i << ": " << cases[i].mail.message;
    EXPECT_EQ(results[i].retryAfter, cases[i].expected.retryAfter) << "mail " << i << ": " << cases[i].mail.message;
  }
  EXPECT_EQ(queue.count("pending"), 9) << "a refused mail is not stored, nor counted";
  // Another connection to the same file (a restart) counts what is stored.
  MailQueue reopened(dbPath());
  reopened.limit({3, 2, 2});
  EXPECT_EQ(reopened.enqueue("a@x.y", 2, "story", false, t + kDay).status, EnqueueResult::OverAllowance);
}

TEST_F(QueueTest, AFailedGroupStoresNoneOfItsMailsAndTheQueueCarriesOn) {
  MailQueue queue(dbPath());
  poison("bad@x.y");
  std::vector<NewMail> group = {{"a@x.y", 3, "first", true, 1000},
                                {"c@x.y", 1, "second", false, 1000},
                                {"bad@x.y", 1, "poisoned", false, 1000}};
  // The poisoned mail stands last, so a group stored without a rollback would leave the first two
  // behind and pending would not be 0.
  EXPECT_THROW(queue.enqueueGroup(group), std::runtime_error);
  EXPECT_THROW(queue.enqueue("bad@x.y", 1, "alone", false, 1000), std::runtime_error);
  EXPECT_EQ(queue.stats().pending, 0);

  // Nothing of the failed group stayed behind, not even its once-a-day mark.
  cure();
  group.pop_back();
  EXPECT_EQ(queue.enqueueGroup(group), (std::vector<EnqueueResult>{EnqueueResult::Queued, EnqueueResult::Queued}));
  EXPECT_EQ(queue.count("pending"), 2);
}

TEST_F(QueueTest, ADiskThatRefusesAWriteLeavesTheQueueNotWritableUntilAMailOrAProbeFits) {
  MailQueue queue(dbPath());
  queue.enqueue("kept@x.y", 1, "kept", false, 1000);
  EXPECT_FALSE(queue.storage().fault());
  std::string large(kProbeBytes, 'm');
  for (bool byProbe : {false, true}) {
    SCOPED_TRACE(byProbe ? "recovered by a probe" : "recovered by a mail");
    {
      // No file may grow past the log the queue writes to: any new write fails.
      FileSizeLimit full(std::filesystem::file_size(dbPath() + "-wal"));
      EXPECT_THROW(queue.enqueue("refused@x.y", 1, large, false, 1000), std::runtime_error);
      std::optional<StorageFault> fault = queue.storage().fault();
      ASSERT_TRUE(fault);
      EXPECT_EQ(fault->kind, StorageKind::NoSpace) << fault->detail;
      EXPECT_NE(queue.storage().reason().find("the queue cannot store mails: no space left"), std::string::npos)
          << queue.storage().reason();
      EXPECT_FALSE(queue.probe());
      EXPECT_TRUE(queue.storage().fault());
    }
    // A recorded delivery rewrites pages already there: it proves no room for a mail.
    queue.record({{1, DeliveryRecord::Result::Retry, 1000, "later", 1000}});
    EXPECT_TRUE(queue.storage().fault());
    if (byProbe)
      EXPECT_TRUE(queue.probe());
    else
      queue.enqueue("after@x.y", 1, "after", false, 1000);
    EXPECT_FALSE(queue.storage().fault());
  }
  // A failed probe is no failed write of a mail.
  EXPECT_EQ(queue.storage().failures(), (std::map<StorageKind, long long>{{StorageKind::NoSpace, 2}}));
  std::vector<std::string> stored;
  for (const QueuedMail& mail : queue.due(2000, 100)) stored.push_back(mail.recipient);
  EXPECT_EQ(stored, (std::vector<std::string>{"kept@x.y", "after@x.y"}));
}

TEST_F(QueueTest, StatsFollowTheRecordedDeliveries) {
  MailQueue queue(dbPath());
  EXPECT_TRUE(queue.reachable());
  QueueStats empty = queue.stats();
  EXPECT_EQ(empty.pending, 0);
  EXPECT_FALSE(empty.oldestPendingCreated);

  queue.enqueueGroup({{"a@x.y", 1, "one", false, 500}, {"b@x.y", 1, "two", false, 300},
                      {"c@x.y", 1, "three", false, 400}, {"d@x.y", 1, "four", false, 600}});
  QueueStats four = queue.stats();
  EXPECT_EQ(four.pending, 4);
  EXPECT_EQ(four.oldestPendingCreated, 300);

  // Ids 1..4 in order: one batch sends 2, gives up on 3 and retries 1 at 900.
  queue.record({{2, DeliveryRecord::Result::Sent, 0, "", 300},
                {3, DeliveryRecord::Result::Failed, 0, "refused", 400},
                {1, DeliveryRecord::Result::Retry, 900, "timed out", 500}});
  QueueStats after = queue.stats();
  EXPECT_EQ(after.pending, 2);
  EXPECT_EQ(after.oldestPendingCreated, 500);
  EXPECT_EQ(queue.count("sent"), 1);
  EXPECT_EQ(queue.count("failed"), 1);
  auto due = queue.due(899);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].id, 4);
  due = queue.due(900);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, 1);
  EXPECT_EQ(due[0].attempts, 1);
  EXPECT_EQ(queue.nextDue(), 600);

  // Kept as they change, the counts are read afresh at open and when asked to.
  MailQueue reopened(dbPath());
  EXPECT_EQ(reopened.stats().pending, 2);
  EXPECT_EQ(reopened.stats().oldestPendingCreated, 500);
  sideExec("DELETE FROM mails WHERE id = 1");
  reopened.refreshCounts();
  EXPECT_EQ(reopened.stats().pending, 1);
  EXPECT_EQ(reopened.stats().oldestPendingCreated, 600);

  sideExec("DROP TABLE mails");
  EXPECT_FALSE(queue.reachable());
}

TEST_F(QueueTest, PruningDeletesDeliveredAndGivenUpMailsPastTheirTimeAndMarksOfPastDays) {
  MailQueue queue(dbPath());
  const std::time_t now = 100 * kDay + 5 * 3600;  // 05:00 UTC
  const std::time_t cutoff = now - 48 * 3600;
  struct Case {
    const char* recipient;
    std::time_t created;
    DeliveryRecord::Result result;
    bool delivered;  // recorded, as opposed to still pending
    bool oncePerDay;
    bool kept;
  } cases[] = {
      {"old-sent@x.y", cutoff - 1, DeliveryRecord::Result::Sent, true, false, false},
      {"old-failed@x.y", cutoff - 1, DeliveryRecord::Result::Failed, true, false, false},
      {"old-pending@x.y", cutoff - 1, DeliveryRecord::Result::Retry, false, false, true},
      {"old-retried@x.y", cutoff - 3600, DeliveryRecord::Result::Retry, true, false, true},
      {"edge-sent@x.y", cutoff, DeliveryRecord::Result::Sent, true, false, true},
      {"recent-failed@x.y", now - 60, DeliveryRecord::Result::Failed, true, true, true},
      {"yesterday@x.y", now - 6 * 3600, DeliveryRecord::Result::Sent, true, true, true},
      {"just-now@x.y", now, DeliveryRecord::Result::Retry, false, false, true},
  };
  std::vector<NewMail> group;
  for (const Case& c : cases) group.push_back({c.recipient, 3, "text", c.oncePerDay, c.created});
  queue.enqueueGroup(group);
  std::vector<DeliveryRecord> records;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].delivered)
      records.push_back({static_cast<std::int64_t>(i + 1), cases[i].result, now + 60, "", cases[i].created});
  EXPECT_TRUE(queue.record(records).empty());

  Pruned pruned = queue.prune(now, 48);
  EXPECT_EQ(pruned.mails, 2);
  EXPECT_EQ(pruned.marks, 1) << "yesterday's mark; today's stays";
  std::vector<std::string> kept;
  for (const Case& c : cases)
    if (c.kept) kept.push_back(c.recipient);
  EXPECT_EQ(sideQuery("SELECT recipient FROM mails ORDER BY id"), kept);
  EXPECT_EQ(sideQuery("SELECT recipient FROM once_per_day"), std::vector<std::string>{"recent-failed@x.y"});
  // Once its day is over, the mark no longer keeps the same mail from going out again.
  EXPECT_EQ(queue.enqueue("yesterday@x.y", 3, "again", true, now), EnqueueResult::Queued);

  Pruned again = queue.prune(now, 48);
  EXPECT_EQ(again.mails + again.marks, 0);
  queue.enqueue("later@x.y", 2, "later", false, now + 1);
  EXPECT_EQ(queue.prune(now + 1, 48).mails, 1) << "edge-sent, a second later";
}

TEST_F(QueueTest, AClockRunAheadPrunesNothingStoredWithinTheRetentionBeforeTheNewestMail) {
  MailQueue queue(dbPath());
  queue.limit({6, 4, 6});
  const std::time_t t = 100 * kDay + 12 * 3600;
  // A day's four story mails to one address, delivered; mail 3 to another, marked once a day.
  std::vector<NewMail> group;
  for (int i = 0; i < 4; ++i) group.push_back({"a@x.y", 2, "story", false, t + i});
  group.push_back({"b@x.y", 3, "mail 3", true, t + 10});
  queue.enqueueGroup(group);
  std::vector<DeliveryRecord> sent;
  for (int id = 1; id <= 5; ++id)
    sent.push_back({id, DeliveryRecord::Result::Sent, 0, "", id == 5 ? t + 10 : t + id - 1});
  ASSERT_TRUE(queue.record(sent).empty());

  // Started under a clock three days ahead, then set right.
  Pruned ahead = queue.prune(t + 3 * kDay, 48);
  EXPECT_EQ(ahead.mails + ahead.marks, 0);
  EXPECT_EQ(queue.enqueue("a@x.y", 2, "fifth", false, t + 60), EnqueueResult(EnqueueResult::OverAllowance, kDay - 60))
      << "the day's allowance still counts the four";
  EXPECT_EQ(queue.enqueue("b@x.y", 3, "again", true, t + 60), EnqueueResult::AlreadySentToday);

  // Mails stored later move the bound on: what lies the retention before them goes.
  queue.enqueue("c@x.y", 2, "later", false, t + 49 * 3600);
  Pruned later = queue.prune(t + 49 * 3600, 48);
  EXPECT_EQ(later.mails, 5);
  EXPECT_EQ(later.marks, 1);
  EXPECT_EQ(sideQuery("SELECT recipient FROM mails ORDER BY id"), std::vector<std::string>{"c@x.y"});
}

TEST_F(QueueTest, CountsFollowAnotherProcesssChangesWhenAskedAndCountAMailErasedInFlightOnce) {
  MailQueue queue(dbPath());
  queue.enqueueGroup(
      {{"a@x.y", 2, "one", false, 100}, {"b@x.y", 2, "two", false, 200}, {"c@x.y", 2, "three", false, 300}});
  ASSERT_EQ(queue.claim(1000, 2).size(), 2u);  // 1 and 2 on their way
  queue.followOtherWriters();
  EXPECT_EQ(queue.stats().pending, 3) << "nothing changed elsewhere";

  sideExec("DELETE FROM mails WHERE id = 1");  // as --erase does
  EXPECT_EQ(queue.stats().pending, 3) << "kept as this queue's own writes left them";
  queue.followOtherWriters();
  EXPECT_EQ(queue.stats().pending, 2);
  EXPECT_EQ(queue.stats().oldestPendingCreated, 200);

  EXPECT_EQ(
      queue.record({{1, DeliveryRecord::Result::Sent, 0, "", 100}, {2, DeliveryRecord::Result::Sent, 0, "", 200}}),
      std::vector<std::int64_t>{1});
  EXPECT_EQ(queue.stats().pending, 1) << "the erased mail counted off once";
  EXPECT_EQ(queue.stats().oldestPendingCreated, 300);
}

TEST_F(QueueTest, ErasingTakesEverySpellingInEveryStateAndLeavesANewMailUnderTheOldNumberAlone) {
  MailQueue queue(dbPath());
  queue.enqueueGroup({{"Stranger@Example.org", 3, "one", true, 1000},
                      {"friend@x.y", 3, "two", true, 1000},
                      {"STRANGER@EXAMPLE.ORG", 2, "three", false, 1100},
                      {"stranger@example.org.", 2, "four", false, 1000}});  // as an older relay kept it
  queue.record({{1, DeliveryRecord::Result::Sent, 0, "", 1000}, {4, DeliveryRecord::Result::Failed, 0, "no", 1000}});
  std::string key = recipientKey("stranger@example.org");
  Erased erased = queue.erase([&](const std::string& recipient) { return recipientKey(recipient) == key; });
  EXPECT_EQ(erased.mails, 3);
  EXPECT_EQ(erased.marks, 1);
  EXPECT_EQ(sideQuery("SELECT recipient FROM mails"), std::vector<std::string>{"friend@x.y"});
  EXPECT_EQ(sideQuery("SELECT recipient FROM once_per_day"), std::vector<std::string>{"friend@x.y"});
  EXPECT_TRUE(queue.checkpoint());

  // Mail 3 was on its way when it was erased; a newer mail now has its number.
  queue.enqueue("next@x.y", 2, "five", false, 1200);
  ASSERT_EQ(sideQuery("SELECT id FROM mails WHERE recipient = 'next@x.y'"), std::vector<std::string>{"3"});
  EXPECT_EQ(queue.record({{3, DeliveryRecord::Result::Sent, 0, "", 1100}}), std::vector<std::int64_t>{3});
  EXPECT_EQ(queue.count("pending"), 2) << "the newer mail is still to be delivered";
}

}  // namespace
}  // namespace relay
