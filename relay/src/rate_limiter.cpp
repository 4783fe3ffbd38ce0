#include "rate_limiter.hpp"

namespace relay {

long long RateLimiter::acquire(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto& times = requests_[key];
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
  if (static_cast<int>(times.size()) >= limit_) {
    auto wait = std::chrono::duration_cast<std::chrono::seconds>(times.front() + window_ - now).count();
    return wait > 0 ? wait : 1;
  }
  times.push_back(now);
  // Keys with no recent requests are dropped so the map does not grow without end.
  if (requests_.size() > 10000) {
    for (auto it = requests_.begin(); it != requests_.end();)
      it = (it->second.empty() || now - it->second.back() >= window_) ? requests_.erase(it) : std::next(it);
  }
  return 0;
}

}  // namespace relay
