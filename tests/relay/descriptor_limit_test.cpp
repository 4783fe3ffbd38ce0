// The relay and its file descriptors: it will not start with more connections allowed than
// it may open files, and when they run out all the same it waits for some to close instead
// of trying to accept again and again.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "relay_process.hpp"

namespace fs = std::filesystem;

namespace {

class RelayDescriptors : public RelayProgramTest {
 protected:
  RelayDescriptors() : RelayProgramTest("relay-fds") {}
};

// Clock ticks the process has run, in user and system mode together.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
  // After the name: state is the 3rd field of the line, utime the 14th, stime the 15th.
  return values.size() > 12 ? std::stol(values[11]) + std::stol(values[12]) : -1;
}

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(RelayDescriptors, MoreConnectionsThanFilesItMayOpenIsRefusedAtStart) {
  // 256 files: 64 are kept for the relay's own, so 192 connections fit and 193 do not.
  {
    Process relay({"prlimit", "--nofile=256", RELAY_BINARY}, env({"DUSKVANE_RELAY_MAX_CONNECTIONS=193"}),
                  (dir / "relay.log").string());
    EXPECT_EQ(relay.wait(), 78);
    EXPECT_NE(log().find("not starting: max_connections (DUSKVANE_RELAY_MAX_CONNECTIONS) is 193"), std::string::npos)
        << log();
    EXPECT_NE(log().find("at most 192"), std::string::npos) << log();
  }
  Process relay({"prlimit", "--nofile=256", RELAY_BINARY}, env({"DUSKVANE_RELAY_MAX_CONNECTIONS=192"}),
                (dir / "relay.log").string());
  EXPECT_TRUE(waitFor([&] { return listening(port); }, std::chrono::seconds(10))) << log();
  EXPECT_EQ(relay.signalAndWait(SIGTERM), 0);
}

TEST_F(RelayDescriptors, OutOfDescriptorsItWaitsForSomeToCloseInsteadOfSpinning) {
  // Every connection from this host counts as one client's: let them all in.
  auto relay = startRelayProgram(env({"DUSKVANE_RELAY_MAX_CONNECTIONS_PER_CLIENT=1000"}), {}, port,
                                 (dir / "relay.log").string());
  pid_t pid = relay->pid();
  // Room for four more files than it holds now, then twenty connections: the rest wait in
  // the listening socket's queue, which the relay cannot take them from.
  auto open = std::distance(fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"), {});
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  rlimit low = {static_cast<rlim_t>(open + 4), limit.rlim_max};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);
  std::vector<int> held;
  for (int i = 0; i < 20; ++i) held.push_back(connectTo(port));
  ASSERT_TRUE(waitFor([&] { return log().find("out of file descriptors") != std::string::npos; },
                      std::chrono::seconds(5)))
      << log();

  // A relay that retries at once burns a whole core (100 ticks a second); waiting, it
  // hardly runs.
  long before = cpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long spent = cpuTicks(pid) - before;
  ASSERT_GE(before, 0);
  EXPECT_LT(spent, 30) << "clock ticks in one second out of descriptors";

  for (int fd : held) close(fd);
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(5, 0);
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health) << log();
  EXPECT_EQ(health->status, 200);
  EXPECT_NE(log().find("accepting connections again"), std::string::npos) << log();
}

}  // namespace
