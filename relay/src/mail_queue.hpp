// The durable queue: a mail is on disk before the client hears "success", and stays there
// until it is delivered or its lifetime runs out.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "storage_health.hpp"

namespace relay {

struct QueuedMail {
  std::int64_t id = 0;
  std::string recipient;
  std::string message;
  int attempts = 0;
  std::time_t created = 0;
};

// How many mails one address may get, counted from the mails stored to it (so a restart
// forgets none, and no flood of other requests pushes them out). Verification codes
// (scenario 1) and the story's other mails (scenario 2) have allowances of their own, each
// within any 24 hours and any hour; a mail sent once a day at most (the story's later ones)
// is bounded by that alone, so no one else's requests can use up a player's. 0 is no bound.
struct RecipientAllowances {
  int codesPerDay = 0;
  int storyMailsPerDay = 0;  // not counting the once-a-day ones
  int perHour = 0;           // of each kind
};

struct EnqueueResult {
  enum Status { Queued, AlreadySentToday, OverAllowance };
  EnqueueResult(Status status = Queued, long long retryAfter = 0) : status(status), retryAfter(retryAfter) {}
  bool operator==(const EnqueueResult&) const = default;
  Status status;
  // OverAllowance: seconds until the address may get a mail of this kind again.
  long long retryAfter;
};

// A mail to store: with `oncePerDay`, a second mail of the same scenario to the same
// recipient on the same (UTC) day is refused. `recipient` is folded (see foldedAddress);
// the allowances and the once-a-day marks count every case of it as one.
struct NewMail {
  std::string recipient;
  int scenario = 0;
  std::string message;
  bool oncePerDay = false;
  std::time_t now = 0;
};

// What became of one delivery attempt, recorded with the others of its batch.
struct DeliveryRecord {
  enum class Result { Sent, Retry, Failed };
  std::int64_t id = 0;
  Result result = Result::Sent;
  std::time_t nextAttempt = 0;  // for Retry
  std::string error;            // for Retry and Failed
  // The mail's creation time, as due() gave it: a mail erased meanwhile may have left its
  // number to a newer one, which the record must not touch.
  std::time_t created = 0;
};

// What prune() removed: mails delivered or given up long enough ago, and the once-a-day
// marks of days that are over.
struct Pruned {
  long long mails = 0;
  long long marks = 0;
};

// What erase() removed of one address.
struct Erased {
  long long mails = 0;
  long long marks = 0;
};

// What an operator watches: the mails waiting and the oldest one's age.
struct QueueStats {
  long long pending = 0;
  std::optional<std::time_t> oldestPendingCreated;
};

class MailQueue {
 public:
  explicit MailQueue(const std::string& path);
  ~MailQueue();
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  // The bounds enqueue checks, for every mail stored after the call.
  void limit(const RecipientAllowances& allowances);

  // Stores the mail (a group of one). With `oncePerDay`, refuses a second mail of the same
  // scenario to the same recipient on the same (UTC) day, and a mail over its recipient's
  // allowances, atomically with the insert.
  EnqueueResult enqueue(const std::string& recipient, int scenario, const std::string& message, bool oncePerDay,
                        std::time_t now);
  // Stores every mail of the group in one transaction; one result per mail, in order. A
  // mail refused (as already sent today, or over its allowance) leaves the others stored;
  // the mails of one group count in order, as if they came one by one. Throws (storing none of them) when the
  // transaction fails. The mails are on disk when it returns.
  std::vector<EnqueueResult> enqueueGroup(const std::vector<NewMail>& mails);

  // Mails stored (in any state) created after `since`.
  long long storedSince(std::time_t since);

  // Pending mails and the oldest one's creation time, as this queue's own writes left them:
  // kept as they change, so asking costs no query (a mail removed by another process counts
  // until followOtherWriters or refreshCounts).
  QueueStats stats() const;
  // Counts the pending mails afresh, from the database.
  void refreshCounts();
  // Counts them afresh only when another connection (another process: --erase) has
  // committed a change since they were last counted, as SQLite's data_version tells: one
  // read of the write-ahead log's shared index otherwise, no query of the tables. For
  // stats() to follow other processes at once, call it before.
  void followOtherWriters();
  // The database answers a trivial query.
  bool reachable();

  // Pending mails due at `now`, oldest first.
  std::vector<QueuedMail> due(std::time_t now, int limit = 16);
  // Up to `limit` of the mails due() would give that no one holds, each then held by the
  // caller (in memory: a restart frees them all) until record() takes its outcome or
  // release() hands it back. Sessions delivering side by side so never get the same mail.
  std::vector<QueuedMail> claim(std::time_t now, int limit);
  void release(const std::vector<std::int64_t>& ids);
  // The earliest time a pending mail that no one holds is due, if any.
  std::optional<std::time_t> nextDue();

  // Records the outcomes of a batch of deliveries in one transaction: sent, to retry at
  // `nextAttempt`, or given up. Each counts as one attempt. The mails are no longer held,
  // whether or not the write succeeds. Returns the ids of the mails no longer in the queue
  // (erased while they were being delivered).
  std::vector<std::int64_t> record(const std::vector<DeliveryRecord>& records);

  // Deletes the mails delivered or given up whose creation is more than `retentionHours`
  // before `now`, and the once-a-day marks of the UTC days before now's. Pending mails stay.
  // `now` counts no later than the newest mail's creation: a clock run ahead takes nothing
  // that was stored within the retention before the last mail.
  Pruned prune(std::time_t now, int retentionHours);
  // Deletes every mail (whatever its state) and once-a-day mark whose stored recipient
  // `isRecipient` accepts, then rebuilds the indexes, so that no copy of the address stays
  // in a page of them. The connection overwrites what it deletes (secure_delete); call
  // checkpoint() afterwards to clear the old pages from the write-ahead log too.
  Erased erase(const std::function<bool(const std::string& recipient)>& isRecipient);
  // Copies the write-ahead log into the database and truncates it to nothing; false when a
  // reader elsewhere kept it from finishing (the log then still holds old pages).
  bool checkpoint();

  // Whether the queue can store mails. Any failed write sets the fault; only a stored group
  // of mails or a probe clears it (a recorded delivery rewrites a few pages already there,
  // so it says nothing about room for a new mail).
  StorageHealth& storage() { return storage_; }
  // One committed transaction storing kProbeBytes: true when a mail-sized write fits. The
  // row is deleted again afterwards, so the probe leaves no data in the database. It waits
  // only a moment for a lock held elsewhere.
  bool probe();

  // Counts by state, for tests and logs.
  int count(const std::string& state);

 private:
  enum class Write { Mails, Deliveries, Removals, Probe };
  // Runs `body` in a write transaction and records in storage_ how it went. Throws what
  // made it fail, the transaction rolled back.
  void transaction(Write write, const std::function<void()>& body);
  void exec(const char* sql);
  // The statement for `sql` (a string literal), prepared once and kept for the connection.
  sqlite3_stmt* prepared(const char* sql);
  // Within the allowances, 0; otherwise the seconds until `mail` would be.
  long long overAllowance(const NewMail& mail);
  static std::string countedAs(const std::string& recipient);
  void refreshCountsLocked();
  RecipientAllowances allowances_;
  std::atomic<long long> pending_{0};
  std::atomic<std::int64_t> oldestPending_{kNone};  // creation time, or kNone
  static constexpr std::int64_t kNone = -1;
  std::int64_t dataVersion_ = -1;  // PRAGMA data_version when the counts were last read
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
  std::unordered_set<std::int64_t> claimed_;
  std::mutex mutex_;
  StorageHealth storage_{"queue"};
};

}  // namespace relay
