// A relay server running in a thread on a free port, with its own queue folder.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <thread>

#include "config.hpp"
#include "log.hpp"
#include "mail_queue.hpp"
#include "relay_server.hpp"

namespace relay {

// The relay runs in the test's own process, so a test can inspect queue() directly while sending
// requests through client().
class RunningRelay {
 public:
  explicit RunningRelay(RelayConfig config) : config_(std::move(config)) {
    // The process id separates test programs running side by side, the counter several relays
    // within one.
    dir_ = std::filesystem::temp_directory_path() /
           ("relay-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The caller's port and data folder are overwritten; the port really in use comes from bind().
    config_.port = 0;
    config_.dataDir = dir_.string();
    queue_ = std::make_unique<MailQueue>(config_.dataDir + "/queue.sqlite3");
    server_ = std::make_unique<RelayServer>(config_, *queue_, log_, [] {});
    // Done before the thread starts, so port_ is set by the time a test can call client().
    port_ = server_->bind();
    thread_ = std::thread([this] { server_->listen(); });
  }
  ~RunningRelay() {
    // listen() occupies the thread, so joining before stopping would block.
    server_->stop();
    thread_.join();
    std::filesystem::remove_all(dir_);
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(5, 0);
    return c;
  }
  MailQueue& queue() { return *queue_; }

  static RelayConfig defaults() {
    RelayConfig config;
    config.allowedOrigins = {"duskvaneos://app", "http://duskvane.test"};
    return config;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  RelayConfig config_;
  std::filesystem::path dir_;
  Log log_;
  // Declared before server_ and so destroyed after it, since the server is built on the queue and
  // the log.
  std::unique_ptr<MailQueue> queue_;
  std::unique_ptr<RelayServer> server_;
  int port_ = -1;
  std::thread thread_;
};

inline httplib::Headers fromPage(const std::string& origin = "duskvaneos://app") { return {{"Origin", origin}}; }

}  // namespace relay
