/*
 * Counts each key's requests in a ring of eleven slots addressed by slice number, and clears slots
 * when a call finds that time has moved on, so no timer is needed. acquire brings the entry up to
 * date through touch, asks waitOf, and counts the request only when the answer is 0. The list and
 * the index must change together, under the mutex acquire takes before it calls touch.
 */
#include "rate_limiter.hpp"

namespace relay {

// At least one key is kept: with a bound of 0, touch would read the front of an empty list.
RateLimiter::RateLimiter(int limit, std::chrono::seconds window, std::size_t maxKeys)
    : limit_(limit),
      slice_(std::chrono::duration_cast<Clock::duration>(window) / kSlices),
      maxKeys_(maxKeys > 0 ? maxKeys : 1) {}

RateLimiter::Counts& RateLimiter::touch(std::string_view key, Clock::time_point now) {
  auto found = index_.find(key);
  Entries::iterator entry;
  if (found != index_.end()) {
    entry = found->second;
    entries_.splice(entries_.end(), entries_, entry);
  } else {
    if (entries_.size() >= maxKeys_) {
      // The index key is a view into the entry's own string, so it has to go before the entry is
      // freed.
      index_.erase(entries_.front().key);
      entries_.pop_front();
    }
    entries_.push_back(Entry{std::string(key), Counts{sliceOf(now), {}}});
    entry = std::prev(entries_.end());
    index_.emplace(entry->key, entry);
  }
  entry->counts = rolled(entry->counts, now);
  return entry->counts;
}

RateLimiter::Counts RateLimiter::rolled(Counts counts, Clock::time_point now) const {
  const std::int64_t size = kSlices + 1;
  std::int64_t slice = sliceOf(now);
  if (slice <= counts.newest) return counts;
  if (slice - counts.newest >= size) {
    counts.slices.fill(0);
  } else {
    // From newest 105 to slice 108 this clears places 7, 8 and 9, which still held slices 95 to
    // 97.
    for (std::int64_t s = counts.newest + 1; s <= slice; ++s) counts.slices[s % size] = 0;
  }
  counts.newest = slice;
  return counts;
}

long long RateLimiter::total(const Counts& counts) {
  long long sum = 0;
  for (std::uint32_t n : counts.slices) sum += n;
  return sum;
}

long long RateLimiter::waitOf(const Counts& counts, Clock::time_point now) const {
  long long held = total(counts);
  if (held < limit_) return 0;
  // Refused: the oldest slices leave one by one; the wait is until enough of them have
  // left for one more request, each slice leaving once the window has wholly passed it.
  const std::int64_t size = kSlices + 1;
  for (std::int64_t slice = counts.newest - kSlices; slice <= counts.newest; ++slice) {
    held -= counts.slices[((slice % size) + size) % size];
    if (held < limit_) {
      // With a window of 60 s a slice is 6 s: slice 100 covers 600 s to 606 s and leaves at 666 s,
      // so at 650 s the wait for it is 16.
      auto leaves = Clock::time_point(slice_ * (slice + size));
      auto wait = std::chrono::ceil<std::chrono::seconds>(leaves - now).count();
      return wait > 0 ? wait : 1;
    }
  }
  return 1;  // a limit of 0, which no setting allows
}

long long RateLimiter::wait(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  return found == index_.end() ? 0 : waitOf(rolled(found->second->counts, now), now);
}

long long RateLimiter::count(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  return found == index_.end() ? 0 : total(rolled(found->second->counts, now));
}

long long RateLimiter::acquire(std::string_view key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Counts& counts = touch(key, now);
  if (long long wait = waitOf(counts, now)) return wait;
  ++counts.slices[counts.newest % (kSlices + 1)];
  return 0;
}

void RateLimiter::refund(std::string_view key, Clock::time_point acquired) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) return;
  Counts& counts = found->second->counts;
  std::int64_t slice = sliceOf(acquired);
  // Eleven slices on, the place has been reused: 100 and 111 both map to place 1, and a late
  // refund for 100 would take a request from 111.
  if (slice > counts.newest || counts.newest - slice > kSlices) return;
  std::uint32_t& n = counts.slices[slice % (kSlices + 1)];
  if (n > 0) --n;
}

std::size_t RateLimiter::keys() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace relay
