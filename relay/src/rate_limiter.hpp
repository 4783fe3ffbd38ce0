// Sliding-window limits on how often one client, and one recipient, may ask for mail.
//
// Every allowed request is also kept in one list in time order, so expiring old ones costs
// only the entries that expire: no request scans the whole table, however many clients it
// holds. The table keeps at most `maxEntries` requests, so memory stays bounded whatever an
// attacker sends; a full table forgets nothing early (that would hand out budgets afresh)
// but refuses new requests until its oldest one leaves the window.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace relay {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(int limit, std::chrono::seconds window, std::size_t maxEntries = 200000)
      : limit_(limit), window_(window), maxEntries_(maxEntries) {}

  // Records a request for `key` at `now` when allowed and returns 0; otherwise returns how
  // many seconds until the next request would be allowed: when `key` has used its budget,
  // or when the table is full.
  long long acquire(const std::string& key, Clock::time_point now = Clock::now());
  // What acquire would answer, recording nothing.
  long long wait(const std::string& key, Clock::time_point now = Clock::now());

  // Keys and requests held now, for tests and the operator's view.
  std::size_t keys();
  std::size_t entries();

 private:
  void forgetOldest();
  long long untilOldestLeaves(Clock::time_point oldest, Clock::time_point now) const;
  long long waitLocked(const std::string& key, Clock::time_point now);
  int limit_;
  std::chrono::seconds window_;
  std::size_t maxEntries_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> requests_;
  std::deque<std::pair<Clock::time_point, std::string>> inOrder_;
  std::mutex mutex_;
};

}  // namespace relay
