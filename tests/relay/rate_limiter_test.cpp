#include "rate_limiter.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, AKeyOverItsLimitWaitsUntilItsOldestRequestLeavesTheWindow) {
  RateLimiter limiter(2, 60s);
  auto start = RateLimiter::Clock::time_point{} + 1000s;
  EXPECT_EQ(limiter.acquire("a", start), 0);
  EXPECT_EQ(limiter.acquire("a", start + 10s), 0);
  EXPECT_EQ(limiter.acquire("a", start + 20s), 40);
  EXPECT_EQ(limiter.acquire("b", start + 20s), 0) << "another key has its own budget";
  EXPECT_EQ(limiter.acquire("a", start + 60s), 0);
  EXPECT_EQ(limiter.acquire("a", start + 61s), 9);
}

TEST(RateLimiter, AFullTableRefusesNewRequestsAndForgetsNoLiveOne) {
  RateLimiter limiter(2, 60s, 1000);
  auto start = RateLimiter::Clock::time_point{} + 1000s;
  EXPECT_EQ(limiter.acquire("victim", start), 0);
  EXPECT_EQ(limiter.acquire("victim", start), 0);
  // A flood of other keys fills the table: once full, every new request waits until the
  // oldest one leaves the window, and the first key's budget stays spent.
  int taken = 0;
  for (int i = 0; i < 50000; ++i)
    taken += limiter.acquire("flood " + std::to_string(i), start + 1s + std::chrono::milliseconds(i / 100)) == 0;
  EXPECT_EQ(taken, 998);
  EXPECT_EQ(limiter.entries(), 1000u);
  EXPECT_EQ(limiter.acquire("newcomer", start + 10s), 50);
  EXPECT_EQ(limiter.acquire("victim", start + 10s), 50) << "a flood must not hand a spent budget out again";
  // Past the window, everything older is forgotten and the table has room again.
  EXPECT_EQ(limiter.acquire("late", start + 200s), 0);
  EXPECT_EQ(limiter.entries(), 1u);
  EXPECT_EQ(limiter.keys(), 1u);
  EXPECT_EQ(limiter.acquire("victim", start + 200s), 0);
}

}  // namespace
}  // namespace relay
