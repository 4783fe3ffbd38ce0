// Runs the stores' probes on a thread of its own: a probe writes and syncs a file, and
// nothing that answers a client may wait for a disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace relay {

class StoreProber {
 public:
  StoreProber() = default;
  ~StoreProber();
  StoreProber(const StoreProber&) = delete;
  StoreProber& operator=(const StoreProber&) = delete;

  // Runs `probe` soon on the prober's thread, unless the probe of store `store` already
  // waits or runs: a disk that hangs collects no pile of probes. Nothing runs after stop().
  void request(std::size_t store, std::function<void()> probe);
  // Lets the probe under way finish, drops those waiting, and returns.
  void stop();

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::deque<std::pair<std::size_t, std::function<void()>>> waiting_;
  std::set<std::size_t> pending_;  // stores with a probe waiting or running
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace relay
