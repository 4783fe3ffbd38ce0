// The relay as a program, delivering to a real SMTP server started by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int freePort() {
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

template <typename Check>
bool waitFor(Check check, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return check();
}

// A child process, killed when the object goes away.
class Process {
 public:
  Process(std::vector<std::string> args, std::vector<std::string> extraEnv) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) env_.emplace_back(*e);
    for (auto& e : extraEnv) env_.push_back(e);
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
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

class SmtpDelivery : public testing::Test {
 protected:
  fs::path dir;
  int relayPort = freePort();
  int smtpPort = freePort();

  void SetUp() override {
    dir = fs::temp_directory_path() / ("relay-smtp-" + std::to_string(getpid()) + "-" + std::to_string(relayPort));
    fs::remove_all(dir);
    fs::create_directories(dir / "received");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<Process> startRelay() {
    auto relay = std::make_unique<Process>(
        std::vector<std::string>{RELAY_BINARY},
        std::vector<std::string>{
            "DUSKVANE_RELAY_PORT=" + std::to_string(relayPort), "DUSKVANE_RELAY_DATA_DIR=" + (dir / "data").string(),
            "DUSKVANE_RELAY_SMTP_URL=smtp://127.0.0.1:" + std::to_string(smtpPort), "DUSKVANE_RELAY_SMTP_REQUIRE_TLS=0",
            "DUSKVANE_RELAY_RETRY_FIRST=1", "DUSKVANE_RELAY_RETRY_MAX=2", "DUSKVANE_RELAY_FROM=noreply@duskvane.dusk"});
    EXPECT_TRUE(waitFor([&] { return listening(relayPort); }, 10s)) << "the relay did not start";
    return relay;
  }

  std::unique_ptr<Process> startSink() {
    auto sink = std::make_unique<Process>(
        std::vector<std::string>{NODE_BINARY, SMTP_SINK, std::to_string(smtpPort), (dir / "received").string()},
        std::vector<std::string>{});
    EXPECT_TRUE(waitFor([&] { return listening(smtpPort); }, 10s)) << "the SMTP server did not start";
    return sink;
  }

  httplib::Result post(const nlohmann::json& body) {
    httplib::Client client("127.0.0.1", relayPort);
    return client.Post("/send-email", {{"Origin", "duskvaneos://app"}}, body.dump(), "application/json");
  }

  std::vector<nlohmann::json> received() {
    std::vector<nlohmann::json> mails;
    for (const auto& entry : fs::directory_iterator(dir / "received")) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      mails.push_back(nlohmann::json::parse(in));
    }
    return mails;
  }
};

std::string headersOf(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }

TEST_F(SmtpDelivery, TheMailArrivesWithItsHeadersAndOneRecipient) {
  auto sink = startSink();
  auto relay = startRelay();
  auto result = post({{"to", "player@example.org"}, {"scenario", 4}, {"name", "Bcc: evil@x.y"}, {"sex", "先生"}});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;
  ASSERT_TRUE(waitFor([&] { return received().size() == 1; }, 10s));
  auto mail = received()[0];
  EXPECT_EQ(mail["from"], "noreply@duskvane.dusk");
  EXPECT_EQ(mail["to"], nlohmann::json::array({"player@example.org"}));
  std::string headers = headersOf(mail["data"]);
  EXPECT_NE(headers.find("To: <player@example.org>\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Subject: =?UTF-8?B?"), std::string::npos);
  EXPECT_NE(headers.find("Message-ID: <"), std::string::npos);
  EXPECT_EQ(headers.find("Bcc"), std::string::npos);

  // A line break in a field never gets as far as a header.
  auto injected = post({{"to", "player@example.org"}, {"scenario", 4}, {"name", "x\r\nBcc: evil@x.y"}, {"sex", ""}});
  EXPECT_EQ(injected->status, 400);
  auto injectedTo = post({{"to", "player@example.org\r\nBcc: evil@x.y"}, {"scenario", 1}, {"name", ""}, {"sex", ""}});
  EXPECT_EQ(injectedTo->status, 400);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(SmtpDelivery, AServerThatIsDownAtFirstGetsTheMailOnARetry) {
  auto relay = startRelay();
  auto result = post({{"to", "late@example.org"}, {"scenario", 2}, {"name", ""}, {"sex", ""}});
  ASSERT_EQ(result->status, 200);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(received().empty());
  auto sink = startSink();
  ASSERT_TRUE(waitFor([&] { return received().size() == 1; }, 15s)) << "no retry reached the server";
  EXPECT_EQ(received()[0]["to"], nlohmann::json::array({"late@example.org"}));
}

TEST_F(SmtpDelivery, NothingAcceptedIsLostWhenTheRelayIsKilled) {
  {
    auto relay = startRelay();
    auto result = post({{"to", "kept@example.org"}, {"scenario", 1}, {"name", ""}, {"sex", ""}});
    ASSERT_EQ(result->status, 200);
    relay->signalAndWait(SIGKILL);
  }
  auto sink = startSink();
  auto relay = startRelay();
  ASSERT_TRUE(waitFor([&] { return received().size() == 1; }, 15s)) << "the queued mail was not delivered";
  EXPECT_EQ(received()[0]["to"], nlohmann::json::array({"kept@example.org"}));
  // And SIGTERM stops it cleanly.
  int status = relay->signalAndWait(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
