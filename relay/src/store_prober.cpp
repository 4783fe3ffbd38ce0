#include "store_prober.hpp"

namespace relay {

StoreProber::~StoreProber() { stop(); }

void StoreProber::request(std::size_t store, std::function<void()> probe) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !pending_.insert(store).second) return;
    waiting_.emplace_back(store, std::move(probe));
    // Started by the first probe asked for: most relays never need one.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wakeup_.notify_one();
}

void StoreProber::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wakeup_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StoreProber::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wakeup_.wait(lock, [this] { return !waiting_.empty() || stopping_; });
    if (stopping_) return;
    auto [store, probe] = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    // A probe records its outcome in its store's health; one that throws has simply failed.
    try {
      probe();
    } catch (...) {
    }
    lock.lock();
    pending_.erase(store);
  }
}

}  // namespace relay
