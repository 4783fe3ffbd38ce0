#include "refusal_log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relay {
namespace {

using namespace std::chrono_literals;

class RefusalLogTest : public testing::Test {
 protected:
  RefusalLog::Clock::time_point at(std::chrono::milliseconds offset) { return start + offset; }
  RefusalLog::Clock::time_point start = RefusalLog::Clock::time_point{} + 1000s;
  std::vector<std::string> lines;
  RefusalLog::Sink sink = [this](const std::string& line) { lines.push_back(line); };
};

TEST_F(RefusalLogTest, AClientsFirstRefusalIsWrittenAndTheRestCountedUntilTheMinuteIsOver) {
  RefusalLog log(sink);
  log.refused("203.0.113.9", "203.0.113.9", 404, "not_found", "first", at(0s));
  for (int i = 0; i < 4200; ++i) log.refused("203.0.113.9", "203.0.113.9", 404, "not_found", "again", at(10s));
  log.refused("198.51.100.1", "198.51.100.1", 403, "origin", "another client", at(20s));
  for (int i = 0; i < 11; ++i) log.refused("203.0.113.9", "203.0.113.9", 429, "client_rate", "again", at(59s));
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "another client"}));

  log.flush(at(59'999ms));
  EXPECT_EQ(lines.size(), 2u) << "the minute is not over yet";
  log.flush(at(60s));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2],
            "refused 203.0.113.9: 4,211 more requests in the last minute (404 not_found: 4,200; 429 client_rate: 11)");
  // The other client was refused once: nothing more to say of it, and it is forgotten too.
  log.flush(at(80s));
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_EQ(log.clients(), 0u);

  log.refused("203.0.113.9", "203.0.113.9", 404, "not_found", "a new minute", at(90s));
  EXPECT_EQ(lines.back(), "a new minute");
}

TEST_F(RefusalLogTest, ARefusalAfterTheMinuteWritesTheCountBeforeItself) {
  RefusalLog log(sink);
  log.refused("a", "a", 404, "not_found", "first", at(0s));
  log.refused("a", "a", 404, "not_found", "counted", at(1s));
  log.refused("a", "a", 404, "not_found", "next minute", at(61s));
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "refused a: 1 more request in the last minute (404 not_found: 1)",
                                             "next minute"}));
  EXPECT_EQ(log.clients(), 1u);
}

TEST_F(RefusalLogTest, TheAddressesOfOneClientAreOneClientAndTheCountSaysSo) {
  RefusalLog log(sink, 2);
  // Many addresses of one /64 take one place in the table, however many there are.
  for (int i = 0; i < 1001; ++i)
    log.refused("2001:db8:1:2::/64", "2001:db8:1:2::" + std::to_string(i), 404, "not_found", "six", at(0s));
  for (int i = 0; i < 5; ++i) log.refused("203.0.113.7", "203.0.113.7", 429, "client_rate", "real", at(1s));
  EXPECT_EQ(lines, (std::vector<std::string>{"six", "real"})) << "the real client has a line of its own";
  log.flush(at(61s));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "six", "real",
                       "refused 2001:db8:1:2::0 and other addresses of 2001:db8:1:2::/64: 1,000 more requests in the "
                       "last minute (404 not_found: 1,000)",
                       "refused 203.0.113.7: 4 more requests in the last minute (429 client_rate: 4)"}));
}

TEST_F(RefusalLogTest, PastItsBoundTheTableCountsNewClientsTogether) {
  RefusalLog log(sink, 2);
  log.refused("a", "a", 404, "not_found", "a", at(0s));
  log.refused("b", "b", 404, "not_found", "b", at(1s));
  for (int i = 0; i < 100000; ++i)
    log.refused("x" + std::to_string(i), "x" + std::to_string(i), 404, "not_found", "x", at(2s));
  EXPECT_EQ(log.clients(), 2u);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "x"})) << "the first of the others is written, as any first";
  log.refused("a", "a", 400, "malformed", "a again", at(3s));

  log.flush(at(62s));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "a", "b", "x", "refused a: 1 more request in the last minute (400 malformed: 1)",
                       "refused other clients (past the 2 told apart): 99,999 more requests in the last minute "
                       "(404 not_found: 99,999)"}));
  // With room again, a client has its own line.
  log.refused("y", "y", 404, "not_found", "y", at(63s));
  EXPECT_EQ(log.clients(), 1u);
  EXPECT_EQ(lines.back(), "y");
}

TEST_F(RefusalLogTest, StoppingWritesEveryCountHeld) {
  RefusalLog log(sink, 1);
  log.refused("a", "a", 404, "not_found", "a", at(0s));
  log.refused("a", "a", 404, "not_found", "a", at(1s));
  log.refused("b", "b", 413, "body_too_large", "b", at(2s));
  log.refused("c", "c", 413, "body_too_large", "c", at(3s));
  log.flushAll();
  EXPECT_EQ(lines,
            (std::vector<std::string>{"a", "b", "refused a: 1 more request in the last minute (404 not_found: 1)",
                                      "refused other clients (past the 1 told apart): 1 more request in the "
                                      "last minute (413 body_too_large: 1)"}));
  EXPECT_EQ(log.clients(), 0u);
}

}  // namespace
}  // namespace relay
