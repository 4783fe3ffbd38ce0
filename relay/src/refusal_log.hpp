// What the log says of refused requests (answered 400 or above): a client's first refusal
// in a minute is written as it is; the others within that minute are counted, and once the
// minute is over the count is written as one line, whether or not the client sends more.
// So however fast a client is refused, it costs the log two lines a minute, and the lines
// that matter (the mails) are not lost to a log service's rate limit.
//
// Clients are told apart as the limits count them (an IPv6 /64, every loopback address, is
// one client); the first line names the address the request came from, and a count of
// refusals from several of one client's addresses says so. The clients told apart are
// bounded: with the table full, a new client's refusals are
// counted together as "other clients", so neither memory nor the log grows with the number
// of addresses an attacker has. Not thread-safe: the server calls it from its event loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace relay {

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(const std::string&)>;

  // Lines go to `sink`. At most `maxClients` clients are told apart at once, each for
  // `window` from its first refusal.
  explicit RefusalLog(Sink sink, std::size_t maxClients = 1000, Clock::duration window = std::chrono::minutes(1));

  // A request of `client` (whom the limits count it against) from the address `name` (as
  // the log names it) refused at `now` with `status` for `reason` (a short word, as
  // /metrics counts it): `line`, what the log says of it, is written if this is the
  // client's first refusal in its minute, else the refusal is counted.
  void refused(const std::string& client, const std::string& name, int status, const std::string& reason,
               const std::string& line, Clock::time_point now);
  // Writes the count of every client whose minute is over at `now`, and forgets them.
  void flush(Clock::time_point now);
  // Writes every count held, minute over or not: when the relay stops.
  void flushAll();

  // Clients told apart now.
  std::size_t clients() const { return index_.size(); }

 private:
  struct Counts {
    Clock::time_point since;
    std::string name;                                         // the address of the first refusal
    bool several = false;                                     // refusals from other addresses of the client too
    long long more = 0;                                       // refusals not written
    std::map<std::pair<int, std::string>, long long> byKind;  // by status and reason
  };
  using Entry = std::pair<std::string, Counts>;
  void count(Counts& counts, const std::string& name, int status, const std::string& reason);
  void summarise(const std::string& who, const Counts& counts);

  Sink sink_;
  std::size_t maxClients_;
  Clock::duration window_;
  // In the order their minutes began, which is the order they end in.
  std::list<Entry> inOrder_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  // The clients past the table's bound, as one.
  bool othersActive_ = false;
  Counts others_;
};

}  // namespace relay
