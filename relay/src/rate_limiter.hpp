// How often one client (or one network of clients) may ask for something: at most `limit`
// within any `window`. Each key counts its requests in the window's tenths (kSlices of
// them, and the one now filling): a request counts until its tenth has wholly left the
// window, that is for a window and at most a tenth more, so no stretch of one window ever
// holds more than `limit`. One client costs one small entry of counts, not one per request,
// and no request scans the table.
//
// The table holds at most `maxKeys` clients. Full, it forgets the client seen least
// recently, as nginx's limit_req zones do: a flood of new addresses can push out only the
// clients that have gone quiet the longest, and no client is refused for being new, nor for
// the table being full. What keeps a flood of many addresses of one network from being many
// clients is a second limiter counting that network as one key.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace relay {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  RateLimiter(int limit, std::chrono::seconds window, std::size_t maxKeys = 100000);

  // Counts a request of `key` at `now` when allowed and returns 0; otherwise returns the
  // seconds until its next request would be allowed (at least 1), counting nothing.
  long long acquire(std::string_view key, Clock::time_point now = Clock::now());
  // What acquire would answer, counting nothing.
  long long wait(std::string_view key, Clock::time_point now = Clock::now());
  // Takes back the request acquire counted for `key` at `acquired` (a mail that was then
  // not stored), if the key and that window are still held.
  void refund(std::string_view key, Clock::time_point acquired);

  // The requests of `key` that count at `now`.
  long long count(std::string_view key, Clock::time_point now = Clock::now());

  // Keys held now, and how many at most, for tests and /metrics.
  std::size_t keys();
  std::size_t capacity() const { return maxKeys_; }
  int limit() const { return limit_; }

 private:
  static constexpr int kSlices = 10;
  struct Counts {
    std::int64_t newest = 0;  // the slice the last count went to
    // By slice, newest % size at its place: the window's tenths and the one now filling.
    std::array<std::uint32_t, kSlices + 1> slices{};
  };
  struct Entry {
    std::string key;
    Counts counts;
  };
  using Entries = std::list<Entry>;
  // The entry of `key` brought to the current window and made the most recent; created,
  // pushing out the least recent one when the table is full.
  Counts& touch(std::string_view key, Clock::time_point now);
  std::int64_t sliceOf(Clock::time_point now) const { return now.time_since_epoch() / slice_; }
  // `counts` as they read in the slice of `now`: the slices that left the window emptied.
  Counts rolled(Counts counts, Clock::time_point now) const;
  static long long total(const Counts& counts);
  long long waitOf(const Counts& counts, Clock::time_point now) const;

  int limit_;
  Clock::duration slice_;
  std::size_t maxKeys_;
  // Least recently seen first.
  Entries entries_;
  std::unordered_map<std::string_view, Entries::iterator> index_;
  std::mutex mutex_;
};

}  // namespace relay
