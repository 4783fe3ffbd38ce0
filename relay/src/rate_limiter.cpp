#include "rate_limiter.hpp"

namespace relay {

// Drops the oldest request of all: it is also the oldest of its key.
void RateLimiter::forgetOldest() {
  auto found = requests_.find(inOrder_.front().second);
  if (found != requests_.end()) {
    found->second.pop_front();
    if (found->second.empty()) requests_.erase(found);
  }
  inOrder_.pop_front();
}

long long RateLimiter::untilOldestLeaves(Clock::time_point oldest, Clock::time_point now) const {
  auto wait = std::chrono::duration_cast<std::chrono::seconds>(oldest + window_ - now).count();
  return wait > 0 ? wait : 1;
}

long long RateLimiter::waitLocked(const std::string& key, Clock::time_point now) {
  while (!inOrder_.empty() && now - inOrder_.front().first >= window_) forgetOldest();
  auto found = requests_.find(key);
  if (found != requests_.end() && static_cast<int>(found->second.size()) >= limit_)
    return untilOldestLeaves(found->second.front(), now);
  if (inOrder_.size() >= maxEntries_) return untilOldestLeaves(inOrder_.front().first, now);
  return 0;
}

long long RateLimiter::wait(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return waitLocked(key, now);
}

long long RateLimiter::acquire(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (long long wait = waitLocked(key, now)) return wait;
  requests_[key].push_back(now);
  inOrder_.emplace_back(now, key);
  return 0;
}

std::size_t RateLimiter::keys() {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t RateLimiter::entries() {
  std::lock_guard lock(mutex_);
  return inOrder_.size();
}

}  // namespace relay
