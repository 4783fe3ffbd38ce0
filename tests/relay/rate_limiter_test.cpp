#include "rate_limiter.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

using namespace std::chrono_literals;

// The start of one of the window's tenths (6 s each).
const auto kStart = RateLimiter::Clock::time_point{} + 1020s;

TEST(RateLimiter, AKeyOverItsLimitWaitsUntilItsOldestRequestsTenthHasLeftTheWindow) {
  RateLimiter limiter(2, 60s);
  EXPECT_EQ(limiter.acquire("a", kStart), 0);
  EXPECT_EQ(limiter.acquire("a", kStart + 10s), 0);
  // The first request counts until its tenth (1020 to 1026 s) has left the window: 1086 s.
  EXPECT_EQ(limiter.acquire("a", kStart + 20s), 46);
  EXPECT_EQ(limiter.wait("a", kStart + 20s), 46) << "a refused request counts nothing";
  EXPECT_EQ(limiter.acquire("b", kStart + 20s), 0) << "another key has its own budget";
  EXPECT_EQ(limiter.acquire("a", kStart + 60s), 6) << "no stretch of 60 s holds more than 2";
  EXPECT_EQ(limiter.acquire("a", kStart + 66s), 0);
  EXPECT_EQ(limiter.acquire("a", kStart + 66s), 6) << "the second request's tenth leaves at 1092 s";
  EXPECT_EQ(limiter.acquire("a", kStart + 72s), 0);
  EXPECT_EQ(limiter.count("a", kStart + 72s), 2);
  // A key quiet for a window starts afresh.
  EXPECT_EQ(limiter.acquire("a", kStart + 240s), 0);
  EXPECT_EQ(limiter.acquire("a", kStart + 240s), 0);
  EXPECT_EQ(limiter.acquire("a", kStart + 240s), 66);
}

TEST(RateLimiter, AFullTableForgetsTheClientSeenLeastRecentlyAndRefusesNoOneForIt) {
  RateLimiter limiter(2, 60s, 1000);
  EXPECT_EQ(limiter.acquire("victim", kStart), 0);
  EXPECT_EQ(limiter.acquire("victim", kStart), 0);
  EXPECT_EQ(limiter.acquire("quiet", kStart), 0);
  // Fifty flood keys for each of the table's places. The victim keeps asking all along: it
  // stays held, its budget spent; every flood key, new each time, is let in.
  int taken = 0, victimTaken = 0;
  for (int i = 0; i < 50000; ++i) {
    auto now = kStart + 1s + std::chrono::milliseconds(i / 100);
    taken += limiter.acquire("flood " + std::to_string(i), now) == 0;
    if (i % 500 == 0) victimTaken += limiter.acquire("victim", now) == 0;
  }
  EXPECT_EQ(taken, 50000);
  EXPECT_EQ(victimTaken, 0) << "a client seen recently must keep its spent budget through a flood";
  EXPECT_EQ(limiter.keys(), 1000u);
  EXPECT_EQ(limiter.acquire("newcomer", kStart + 10s), 0);
  // The quiet one was pushed out: it starts afresh, as after a window of silence.
  EXPECT_EQ(limiter.acquire("quiet", kStart + 10s), 0);
  EXPECT_EQ(limiter.acquire("quiet", kStart + 10s), 0);
  EXPECT_GT(limiter.acquire("quiet", kStart + 10s), 0);
  EXPECT_EQ(limiter.keys(), 1000u);
}

TEST(RateLimiter, ARefundGivesBackWhatWasCountedInItsWindow) {
  RateLimiter limiter(2, 60s);
  EXPECT_EQ(limiter.acquire("a", kStart + 1s), 0);
  EXPECT_EQ(limiter.acquire("a", kStart + 1s), 0);
  limiter.refund("a", kStart + 1s);
  EXPECT_EQ(limiter.acquire("a", kStart + 2s), 0) << "the refunded request counted for nothing";
  EXPECT_GT(limiter.acquire("a", kStart + 2s), 0);
  // Refunded later, while its tenth still counts.
  EXPECT_GT(limiter.acquire("a", kStart + 60s), 0);
  limiter.refund("a", kStart + 2s);
  EXPECT_EQ(limiter.acquire("a", kStart + 60s), 0);
  limiter.refund("unknown", kStart);  // nothing to give back
  EXPECT_EQ(limiter.keys(), 1u);
}

}  // namespace
}  // namespace relay
