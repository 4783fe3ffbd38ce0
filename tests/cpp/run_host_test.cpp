/*
 * Checks the order in which runHost drives a platform backend and how it reports failure. The fake
 * backend logs its calls, runs the context-building work directly on the calling thread, and can
 * be told to fail at the thread or at the run step. The tests compare that log, the requested
 * stack size, the start address, the exit status and the text on stderr.
 */
#include <gtest/gtest.h>

#include "core/platform.hpp"

namespace duskvane {
namespace {

// A backend that records what the start-up asked of it.
class FakePlatform : public Platform {
 public:
  bool threadFails = false;
  bool runFails = false;
  std::size_t stackAsked = 0;
  std::vector<std::string> steps;
  std::string startAddress;

  void createApplication(const AppConfig& config) override { steps.push_back("create " + config.identifier); }
  bool runOnThread(std::size_t stackBytes, const std::function<void()>& work) override {
    stackAsked = stackBytes;
    // Refuses before the work is called, so no context gets built and the log shows no thread
    // step.
    if (threadFails) return false;
    steps.push_back("context thread");
    work();
    return true;
  }
  int run(const AppContext& context) override {
    steps.push_back("run");
    if (runFails) throw PlatformError("no display");
    // Copied out, since the context is only lent for the duration of this call.
    startAddress = context.startAddress;
    return 0;
  }
};

TEST(RunHost, CreatesThenBuildsContextOnLargeStackThenRuns) {
  FakePlatform platform;
  EXPECT_EQ(runHost(platform), 0);
  EXPECT_EQ(platform.steps, (std::vector<std::string>{"create com.duskvaneos.app", "context thread", "run"}));
  EXPECT_EQ(platform.stackAsked, 8u * 1024 * 1024);
  // The edition of this process's language (which one is the AppContext tests' matter).
  EXPECT_EQ(platform.startAddress, "duskvaneos://app/" + pageIn(processLanguage(), "index.html"));
}

TEST(RunHost, StartupFailuresUseTheirMessagesAndStatus) {
  {
    FakePlatform platform;
    platform.threadFails = true;
    testing::internal::CaptureStderr();
    EXPECT_NE(runHost(platform), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unable to create thread with 8MiB stack\n");
    EXPECT_EQ(std::count(platform.steps.begin(), platform.steps.end(), "run"), 0);
  }
  {
    FakePlatform platform;
    platform.runFails = true;
    testing::internal::CaptureStderr();
    EXPECT_NE(runHost(platform), 0);
    // The text after the prefix is the PlatformError's own message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to run app: no display\n");
  }
}

}  // namespace
}  // namespace duskvane
