// Group commit: mails accepted at about the same moment are stored in one transaction, and
// each request is answered only once the group holding its mail is on disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log.hpp"
#include "mail_queue.hpp"

namespace relay {

struct StoreOutcome {
  enum Kind { Queued, AlreadySentToday, OverAllowance, Failed };
  StoreOutcome(Kind kind = Failed, long long retryAfter = 0) : kind(kind), retryAfter(retryAfter) {}
  bool operator==(const StoreOutcome&) const = default;
  Kind kind;
  long long retryAfter;  // OverAllowance: seconds until the address may get such a mail
};

class CommitBatcher {
 public:
  using Done = std::function<void(StoreOutcome)>;

  // `onCommitted` runs after a group that queued at least one mail is durable (it wakes the
  // delivery worker).
  CommitBatcher(MailQueue& queue, Log& log, std::function<void()> onCommitted);
  ~CommitBatcher();
  CommitBatcher(const CommitBatcher&) = delete;
  CommitBatcher& operator=(const CommitBatcher&) = delete;

  // Mails submitted before start() wait for it and go in its first group.
  void start();
  // Stores what was submitted before the call, answers it, then returns (on the caller's
  // thread when the batcher was never started).
  void stop();

  // Hands a mail to the next group. `done` runs on the batcher's thread, once, after the
  // group's transaction has committed (Queued, AlreadySentToday, OverAllowance) or failed
  // (Failed). After
  // stop() it runs at once, on the caller's thread, with Failed.
  void submit(NewMail mail, Done done);

  // Transactions attempted so far, one per group.
  long long groups() const { return groups_.load(); }

 private:
  void run();
  void commit(std::vector<std::pair<NewMail, Done>>& group);
  MailQueue& queue_;
  Log& log_;
  std::function<void()> onCommitted_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::vector<std::pair<NewMail, Done>> waiting_;
  bool stopping_ = false;
  bool stopped_ = false;
  std::atomic<long long> groups_{0};
  std::thread thread_;
};

}  // namespace relay
