// Sliding-window limits on how often one client, and one recipient, may ask for mail.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace relay {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(int limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

  // Records a request for `key` at `now` when allowed and returns 0; otherwise returns how
  // many seconds until the next request would be allowed.
  long long acquire(const std::string& key, Clock::time_point now = Clock::now());

 private:
  int limit_;
  std::chrono::seconds window_;
  std::map<std::string, std::deque<Clock::time_point>> requests_;
  std::mutex mutex_;
};

}  // namespace relay
