// A relay server of the test's own making (its stores, worker and settings chosen by the
// test), serving on a free port from a thread while the object lives.
#pragma once

#include <httplib.h>

#include <thread>

#include "relay_server.hpp"

namespace relay {

class ServerThread {
 public:
  // The server's settings must ask for port 0.
  explicit ServerThread(RelayServer& server) : server_(server), port_(server.bind()) {
    thread_ = std::thread([this] { server_.listen(); });
  }
  ~ServerThread() {
    server_.stop();
    thread_.join();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  int port() const { return port_; }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(5, 0);
    return c;
  }

 private:
  RelayServer& server_;
  int port_;
  std::thread thread_;
};

}  // namespace relay
