/*
 * Turns a stream of refusals into few log lines by keeping one open count per client. refused
 * either writes the line and opens a count, or adds to the open one; summarise later makes one
 * line of it. A count is closed by flush, by flushAll, or by the client's next refusal after its
 * window. The list and the index describe the same clients and must change together.
 */
#include "refusal_log.hpp"

namespace relay {

namespace {

// 4211 as "4,211".
std::string grouped(long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For 4211 the comma falls at i = 1, where three digits remain.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

RefusalLog::RefusalLog(Sink sink, std::size_t maxClients, Clock::duration window)
    : sink_(std::move(sink)), maxClients_(maxClients), window_(window) {}

void RefusalLog::refused(const std::string& client, const std::string& name, int status, const std::string& reason,
                         const std::string& line, Clock::time_point now) {
  auto found = index_.find(client);
  if (found != index_.end()) {
    Counts& counts = found->second->second;
    if (now < counts.since + window_) return count(counts, name, status, reason);
    // Its minute is over and the timer has not come by yet: its count first, then this
    // refusal begins a new minute.
    summarise(client, counts);
    inOrder_.erase(found->second);
    index_.erase(found);
  }
  if (index_.size() >= maxClients_) {
    // Clients past the bound share one window, so a client's very first refusal may be counted
    // here without its line being written.
    if (othersActive_ && now < others_.since + window_) return count(others_, name, status, reason);
    if (othersActive_) summarise("", others_);
    others_ = Counts{now, name};
    othersActive_ = true;
    return sink_(line);
  }
  // Appending keeps the list sorted by since as long as now does not go back between calls; flush
  // relies on that to stop at the first window still open.
  inOrder_.emplace_back(client, Counts{now, name});
  index_.emplace(client, std::prev(inOrder_.end()));
  sink_(line);
}

void RefusalLog::count(Counts& counts, const std::string& name, int status, const std::string& reason) {
  if (name != counts.name) counts.several = true;
  ++counts.more;
  ++counts.byKind[{status, reason}];
}

void RefusalLog::summarise(const std::string& who, const Counts& counts) {
  // A client refused just once has had its line already, so there is nothing to add.
  if (counts.more == 0) return;
  // The clients past the bound have no name of their own; no client is named so.
  std::string name = who.empty()
                         ? "other clients (past the " + grouped(static_cast<long long>(maxClients_)) + " told apart)"
                     : counts.several ? counts.name + " and other addresses of " + who
                                      : counts.name;
  std::string line = "refused " + name + ": " + grouped(counts.more) + " more request" + (counts.more == 1 ? "" : "s") +
                     " in the last minute (";
  bool first = true;
  // The map orders by status, then reason: two refusals with 429 and one with 413 list the 413
  // first.
  for (const auto& [kind, n] : counts.byKind) {
    line += (first ? "" : "; ") + std::to_string(kind.first) + " " + kind.second + ": " + grouped(n);
    first = false;
  }
  sink_(line + ")");
}

void RefusalLog::flush(Clock::time_point now) {
  while (!inOrder_.empty() && now >= inOrder_.front().second.since + window_) {
    summarise(inOrder_.front().first, inOrder_.front().second);
    // The key is read from the front entry, so the index is cleared before pop_front frees it.
    index_.erase(inOrder_.front().first);
    inOrder_.pop_front();
  }
  if (othersActive_ && now >= others_.since + window_) {
    summarise("", others_);
    // others_ keeps its old numbers until the next refusal past the bound replaces it whole.
    othersActive_ = false;
  }
}

void RefusalLog::flushAll() {
  for (const Entry& entry : inOrder_) summarise(entry.first, entry.second);
  inOrder_.clear();
  index_.clear();
  if (othersActive_) summarise("", others_);
  othersActive_ = false;
}

}  // namespace relay
