// One line per event on standard error, with a UTC time stamp.
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace relay {

class Log {
 public:
  void line(const std::string& text) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

}  // namespace relay
