// The durable queue: a mail is on disk before the client hears "success", and stays there
// until it is delivered or its lifetime runs out.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace relay {

struct QueuedMail {
  std::int64_t id = 0;
  std::string recipient;
  std::string message;
  int attempts = 0;
  std::time_t created = 0;
};

enum class EnqueueResult { Queued, AlreadySentToday };

// A mail to store: with `oncePerDay`, a second mail of the same scenario to the same
// recipient on the same (UTC) day is refused.
struct NewMail {
  std::string recipient;
  int scenario = 0;
  std::string message;
  bool oncePerDay = false;
  std::time_t now = 0;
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

  // Stores the mail. With `oncePerDay`, refuses a second mail of the same scenario to the
  // same recipient on the same (UTC) day, atomically with the insert.
  EnqueueResult enqueue(const std::string& recipient, int scenario, const std::string& message, bool oncePerDay,
                        std::time_t now);
  // Stores every mail of the group in one transaction; one result per mail, in order.
  // Throws (storing none of them) when the transaction fails.
  std::vector<EnqueueResult> enqueueGroup(const std::vector<NewMail>& mails);

  QueueStats stats();
  // The database answers a trivial query.
  bool reachable();

  // Pending mails due at `now`, oldest first.
  std::vector<QueuedMail> due(std::time_t now, int limit = 16);
  // The earliest time a pending mail is due, if any.
  std::optional<std::time_t> nextDue();

  void markSent(std::int64_t id);
  void markRetry(std::int64_t id, std::time_t nextAttempt, const std::string& error);
  void markFailed(std::int64_t id, const std::string& error);

  // Counts by state, for tests and logs.
  int count(const std::string& state);

 private:
  void exec(const char* sql);
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace relay
