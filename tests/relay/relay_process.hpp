// Running the relay as a program in tests: free ports, waiting, and child processes.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

[[maybe_unused]] int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

bool listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// A value of the relay's /metrics text by its full name with labels, or -1.
[[maybe_unused]] double metric(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(name + " ", 0) == 0) return std::stod(line.substr(name.size() + 1));
  return -1;
}

template <typename Check>
bool waitFor(Check check, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

// A child process, killed when the object goes away.
class Process {
 public:
  // The program is looked up on PATH unless given with a path. With `output`, the child's
  // standard output and error are appended to that file; with `input`, its standard input
  // is read from that file.
  Process(std::vector<std::string> args, std::vector<std::string> extraEnv, const std::string& output = "",
          const std::string& input = "") {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) env_.emplace_back(*e);
    for (auto& e : extraEnv) env_.push_back(e);
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits for the child to end: its exit status, or -1 when it could not start or was
  // killed.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The same, waiting at most `limit`: -2 when the child is still running then.
  int wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return -2;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int signalAndWait(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return status;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::vector<std::string> env_;
};

// The relay program with its settings `env`, each of `overrides` replacing the setting of
// the same name; its output goes to `log`. Waits until it listens on `port`. Its mails are
// not announced: the tests' relays stay off whatever desktop runs them. `launcher` is a
// command that runs the relay, given the relay's path as its last argument.
inline std::unique_ptr<Process> startRelayProgram(std::vector<std::string> env,
                                                  const std::vector<std::string>& overrides, int port,
                                                  const std::string& log, std::vector<std::string> launcher = {}) {
  env.insert(env.begin(), "DUSKVANE_RELAY_ANNOUNCE=0");
  for (const auto& extra : overrides) {
    std::string key = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
    env.push_back(extra);
  }
  launcher.push_back(RELAY_BINARY);
  auto relay = std::make_unique<Process>(launcher, env, log);
  EXPECT_TRUE(waitFor([&] { return listening(port); }, std::chrono::seconds(10))) << "the relay did not start";
  return relay;
}

// A test that runs the relay program: a folder of its own, empty when the test starts, and a
// free port. The relay kept in `relay` is stopped, and waited for, before the folder is
// removed: until it has ended it may still be writing its queue or an outbox file there.
class RelayProgramTest : public testing::Test {
 protected:
  explicit RelayProgramTest(const std::string& name)
      : dir(std::filesystem::temp_directory_path() /
            (name + "-" + std::to_string(getpid()) + "-" + std::to_string(port))) {}
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    relay.reset();
    std::filesystem::remove_all(dir);
  }

  // The settings of a relay kept in this folder on this port, mails announced to nobody,
  // with `extra` after them.
  std::vector<std::string> env(std::vector<std::string> extra = {}) {
    std::vector<std::string> all = {"DUSKVANE_RELAY_ANNOUNCE=0", "DUSKVANE_RELAY_PORT=" + std::to_string(port),
                                    "DUSKVANE_RELAY_DATA_DIR=" + (dir / "data").string()};
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  }
  // What a relay started with its log in the folder's relay.log has written so far.
  std::string log() {
    std::ifstream in(dir / "relay.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  int port = freePort();
  std::filesystem::path dir;
  std::unique_ptr<Process> relay;
};

#if defined(PYTHON3_BINARY) && defined(SMTP_SERVER)
// A relay that delivers to the tests' own mail server (smtp-server.py), which writes what it
// takes to the folder's "received", retrying soon and seldom, and taking many requests from
// one client.
class RelayWithMailServerTest : public RelayProgramTest {
 protected:
  using RelayProgramTest::RelayProgramTest;

  void TearDown() override {
    relay.reset();
    server.reset();
    RelayProgramTest::TearDown();
  }

  // The mail server, with rules as ADDRESS=ACTION (see smtp-server.py).
  void startServer(std::vector<std::string> rules = {}) {
    std::vector<std::string> args = {PYTHON3_BINARY, SMTP_SERVER, std::to_string(smtpPort), (dir / "received").string()};
    args.insert(args.end(), rules.begin(), rules.end());
    server = std::make_unique<Process>(args, std::vector<std::string>{}, (dir / "server.log").string());
    ASSERT_TRUE(waitFor([&] { return listening(smtpPort); }, std::chrono::seconds(10))) << "the mail server did not start";
  }
  void stopServer() { server.reset(); }

  void startRelay(std::vector<std::string> extra = {}) {
    std::vector<std::string> settings = env({"DUSKVANE_RELAY_SMTP_URL=smtp://127.0.0.1:" + std::to_string(smtpPort),
                                             "DUSKVANE_RELAY_SMTP_REQUIRE_TLS=0", "DUSKVANE_RELAY_RETRY_FIRST=1",
                                             "DUSKVANE_RELAY_RETRY_MAX=2", "DUSKVANE_RELAY_CLIENT_PER_MINUTE=1000"});
    relay = startRelayProgram(settings, extra, port, (dir / "relay.log").string());
  }

  int smtpPort = freePort();
  std::unique_ptr<Process> server;
};
#endif

}  // namespace
