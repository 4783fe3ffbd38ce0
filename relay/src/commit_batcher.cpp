/*
 * Collects submitted mails into groups and stores each group with one enqueueGroup call. submit()
 * appends to waiting_ under mutex_; run(), on the batcher's thread, swaps the whole list out and
 * passes it to commit(), which stores the mails and calls their callbacks in order. stop() lets
 * run() drain what waits before it ends.
 */
#include "commit_batcher.hpp"

#include <exception>

namespace relay {

CommitBatcher::CommitBatcher(MailQueue& queue, Log& log, std::function<void()> onCommitted)
    : queue_(queue), log_(log), onCommitted_(std::move(onCommitted)) {}

CommitBatcher::~CommitBatcher() { stop(); }

void CommitBatcher::start() {
  std::lock_guard lock(mutex_);
  // A second start() does nothing, and once stop() has begun no thread is started, so nobody is
  // left to join.
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { run(); });
}

void CommitBatcher::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopping_ = true;
  }
  wakeup_.notify_one();
  // mutex_ must be free here, as run() takes it. In the inline case stopping_ is already set, so
  // the wait never blocks and run() returns once waiting_ is empty.
  if (thread_.joinable())
    thread_.join();
  else
    run();  // never started: what was submitted is stored here
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

void CommitBatcher::submit(NewMail mail, Done done) {
  {
    std::unique_lock lock(mutex_);
    if (!stopping_) {
      bool wasEmpty = waiting_.empty();
      waiting_.emplace_back(std::move(mail), std::move(done));
      lock.unlock();
      // The thread sleeps only while nothing waits.
      if (wasEmpty) wakeup_.notify_one();
      return;
    }
  }
  done(StoreOutcome::Failed);
}

void CommitBatcher::run() {
  std::vector<std::pair<NewMail, Done>> group;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wakeup_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
      if (waiting_.empty()) return;  // stopping, and everything is answered
      // Everything waiting now is one group; what comes during its commit waits for the next.
      group.swap(waiting_);
    }
    // Runs without the lock, so a callback may submit() again.
    commit(group);
    group.clear();
  }
}

void CommitBatcher::commit(std::vector<std::pair<NewMail, Done>>& group) {
  std::vector<NewMail> mails;
  mails.reserve(group.size());
  for (auto& entry : group) mails.push_back(std::move(entry.first));
  // Starting from Failed means that a throwing enqueueGroup() answers the whole group with Failed.
  std::vector<StoreOutcome> outcomes(group.size(), StoreOutcome::Failed);
  bool queuedAny = false;
  ++groups_;
  try {
    std::vector<EnqueueResult> results = queue_.enqueueGroup(mails);
    for (std::size_t i = 0; i < results.size(); ++i) {
      switch (results[i].status) {
        case EnqueueResult::Queued: outcomes[i] = StoreOutcome::Queued; break;
        case EnqueueResult::AlreadySentToday: outcomes[i] = StoreOutcome::AlreadySentToday; break;
        case EnqueueResult::OverAllowance: outcomes[i] = {StoreOutcome::OverAllowance, results[i].retryAfter}; break;
      }
      queuedAny = queuedAny || results[i] == EnqueueResult::Queued;
    }
  } catch (const std::exception& e) {
    // The database's message names no mail, only what went wrong.
    log_.line("queue error: a group of " + std::to_string(group.size()) + " mail(s) was not stored: " + e.what());
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    // Caught per mail, so one throwing callback doesn't keep the others unanswered.
    try {
      group[i].second(outcomes[i]);
    } catch (const std::exception& e) {
      log_.line(std::string("queue: answering a stored mail failed: ") + e.what());
    }
  }
  if (queuedAny && onCommitted_) onCommitted_();
}

}  // namespace relay
