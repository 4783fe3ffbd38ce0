// Clients of another host, for tests: a network namespace of the test's own whose loopback
// device also carries 10.99.0.0/24, addresses that are not loopback ones. A client bound to
// one of them reaches a relay on 127.0.0.1 as a client of another host would.
#pragma once

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "relay_process.hpp"

namespace {

// Runs `body` on a thread of its own inside a new network namespace; whatever that thread
// starts (threads, a relay program) is in it too. Returns why it could not, or "" once
// `body` has run.
[[maybe_unused]] std::string inPrivateNetwork(const std::function<void()>& body) {
  std::string failure;
  std::thread([&] {
    // Only this thread moves: the network namespace belongs to each thread.
    if (unshare(CLONE_NEWNET) != 0) {
      failure = std::string("cannot make a network namespace (it needs root): ") + std::strerror(errno);
      return;
    }
    for (std::vector<std::string> step : {std::vector<std::string>{"ip", "link", "set", "lo", "up"},
                                          std::vector<std::string>{"ip", "addr", "add", "10.99.0.1/24", "dev", "lo"}})
      if (Process(step, {}).wait() != 0) {
        failure = "cannot set up the namespace's loopback device with ip (iproute2)";
        return;
      }
    body();
  }).join();
  return failure;
}

}  // namespace
