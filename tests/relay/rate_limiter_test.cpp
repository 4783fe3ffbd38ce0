/*
 * Checks the sliding window and the bound on stored requests by handing acquire made-up times, so
 * nothing sleeps; 0 means accepted, a positive result is the seconds to wait.
 */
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
  // The window now holds the requests of 10s and 60s; the refused one of 20s was not counted. The
  // oldest leaves at 70s, 9 seconds away.
  EXPECT_EQ(limiter.acquire("a", start + 61s), 9);
}

TEST(RateLimiter, ExpiredRequestsAreForgottenAndTheTableStaysBounded) {
  RateLimiter limiter(5, 60s, 1000);
  auto start = RateLimiter::Clock::time_point{} + 1000s;
  for (int i = 0; i < 50000; ++i) limiter.acquire("recipient " + std::to_string(i), start + std::chrono::milliseconds(i));
  // All 50000 requests fall within 50 seconds, so none has expired and only the cap of 1000 can
  // have dropped entries.
  EXPECT_EQ(limiter.entries(), 1000u);
  EXPECT_EQ(limiter.keys(), 1000u);
  // Past the window, the next request finds everything older expired.
  EXPECT_EQ(limiter.acquire("late", start + 200s), 0);
  EXPECT_EQ(limiter.entries(), 1u);
  EXPECT_EQ(limiter.keys(), 1u);
}

}  // namespace
}  // namespace relay
