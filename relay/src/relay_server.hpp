// The HTTP side: POST /send-email with CORS for the game's page, validation, limits, the
// queue behind it, and the operator's /healthz and /metrics.
//
// One event loop serves every connection: a connection waiting for a slow or idle client
// holds no thread, only its socket and a deadline. Each request's headers and body must
// arrive within their deadlines and limits, and a client may hold only so many connections.
// Mails are stored in groups by the commit batcher; a request is answered once its group
// is on disk.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "commit_batcher.hpp"
#include "config.hpp"
#include "log.hpp"
#include "mail_queue.hpp"
#include "rate_limiter.hpp"
#include "storage_health.hpp"

namespace relay {

class Session;

// What the delivery worker tells an operator, read when /healthz or /metrics is asked.
struct DeliveryCounts {
  long long delivered = 0;
  long long retries = 0;
  long long givenUp = 0;
};
struct WorkerView {
  std::function<bool()> alive;
  std::function<DeliveryCounts()> counts;
};

class RelayServer {
 public:
  // `onQueued` runs after a group of mails is stored (it wakes the delivery worker).
  RelayServer(const RelayConfig& config, MailQueue& queue, Log& log, std::function<void()> onQueued);
  ~RelayServer();

  // The worker whose health and counters /healthz and /metrics report.
  void watchWorker(WorkerView worker) { worker_ = std::move(worker); }
  // A store besides the queue (watched from the start) whose writes /healthz and /metrics
  // report, and its probe; its changes go to the log. Before listen(); the store must
  // outlive the server.
  void watchStore(StorageHealth& health, std::function<bool()> probe);
  // Probes every watched store once, so that a relay started on a full disk says so from
  // its first health check.
  void probeStores();

  // Binds the configured address and port (0 picks a free one); returns the port, or -1.
  int bind();
  // Serves until stop() is called.
  void listen();
  // Stops accepting and serving; may be called from any thread.
  void stop();

 private:
  friend class Session;
  void accept();
  void opened(const std::string& client);
  void closed(const std::string& client);
  // Counts an answer for /metrics by its status and reason.
  void count(int status, const std::string& reason);
  std::string metrics();
  bool healthy(std::string& detail);

  // A store whose last write failed is probed by /healthz at most this often, so it reports
  // healthy again once the disk has room, even when no mail comes. A healthy store is not
  // probed: a failed real write tells soon enough, and a write per health check would cost
  // a disk sync each time and wait behind the mails' commits.
  static constexpr std::chrono::seconds kProbeInterval{5};
  struct WatchedStore {
    StorageHealth* health;
    std::function<bool()> probe;
  };

  const RelayConfig& config_;
  MailQueue& queue_;
  Log& log_;
  RateLimiter perClient_;
  RateLimiter perRecipient_;
  WorkerView worker_;
  std::vector<WatchedStore> stores_;
  std::unordered_map<std::string, int> openByClient_;
  int open_ = 0;
  std::map<std::pair<int, std::string>, long long> answers_;
  std::map<std::string, long long> dropped_;  // connections closed unanswered, by reason
  std::set<std::weak_ptr<Session>, std::owner_less<std::weak_ptr<Session>>> sessions_;
  // Stopped first thing in the destructor: it answers what it holds into the loop below.
  CommitBatcher batcher_;
  // After everything a session touches when the loop's last handlers let it go.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace relay
