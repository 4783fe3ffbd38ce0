// The rate table's own memory: a limiter filled to its capacity with clients named as the
// relay names them, measured by the allocator (mallinfo2), per client.
//   rate_table [CLIENTS]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "rate_limiter.hpp"

int main(int argc, char** argv) {
  std::size_t clients = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  auto before = mallinfo2().uordblks;
  {
    relay::RateLimiter limiter(20, std::chrono::seconds(60), clients);
    auto now = relay::RateLimiter::Clock::now();
    char key[80];
    // Each an IPv6 /64 as clientKey writes it (the longest keys the relay makes), twice as
    // many as the table holds, so that it ends full after forgetting as many.
    for (std::size_t i = 0; i < 2 * clients; ++i) {
      std::snprintf(key, sizeof key, "client 2001:db8:%zx:%zx::/64", (i >> 16) & 0xffff, i & 0xffff);
      limiter.acquire(key, now);
    }
    auto full = mallinfo2().uordblks;
    std::printf("clients held: %zu of %zu\n", limiter.keys(), clients);
    std::printf("table memory: %.1f MB, %.0f bytes per client\n", (full - before) / 1e6,
                static_cast<double>(full - before) / static_cast<double>(limiter.keys()));
  }
  return 0;
}
