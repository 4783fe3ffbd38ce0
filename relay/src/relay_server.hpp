// The HTTP side: the game's page for web browsers, POST /send-email with CORS for the
// game's page, validation, limits, the queue behind it, and the operator's /healthz and
// /metrics.
//
// One event loop serves every connection: a connection waiting for a slow or idle client
// holds no thread, only its socket and a deadline. Each request's headers and body must
// arrive within their deadlines and limits, and a client may hold only so many connections.
// Mails are stored in groups by the commit batcher; a request is answered once its group
// is on disk. In its local default the relay serves its own user only: a connection from
// another account of the host is refused, whatever it asks.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "commit_batcher.hpp"
#include "config.hpp"
#include "forwarded_for.hpp"
#include "log.hpp"
#include "mail_queue.hpp"
#include "page_files.hpp"
#include "peer_owner.hpp"
#include "rate_limiter.hpp"
#include "refusal_log.hpp"
#include "storage_health.hpp"
#include "store_prober.hpp"

namespace relay {

class Session;

// The client an address counts as for the limits (requests per client, connections per
// client): an IPv4 address itself; an IPv6 address's network of `ipv6Prefix` bits (a /64
// is what one host or one subscriber is given, and it holds 2^64 addresses); every
// loopback address (127.0.0.0/8, ::1, and 127.x carried in IPv6) is this host, one client
// however many of them it uses.
std::string clientKey(const boost::asio::ip::address& address, unsigned ipv6Prefix = 64);

// The network an address belongs to for the bounds per network: its IPv6 network of
// `ipv6Prefix` bits, its IPv4 network of `ipv4Prefix` bits (an IPv4 address carried in IPv6
// counts as IPv4), and every loopback address is this host, as for clientKey.
std::string networkKey(const boost::asio::ip::address& address, unsigned ipv6Prefix = 48, unsigned ipv4Prefix = 24);

// The relay in its local default, a player's own relay: listening on loopback only and
// delivering to the outbox (each mail ends up on its user's desktop). It then serves only
// connections whose socket belongs to its own user.
bool servesItsUserOnly(const RelayConfig& config);

// Whom a recipient's limits count: the folded address (see foldedAddress) in lower case, as
// mail systems do not tell the cases apart.
std::string recipientKey(const std::string& address);

// What the delivery worker tells an operator, read when /healthz or /metrics is asked.
struct DeliveryCounts {
  long long delivered = 0;
  long long retries = 0;
  long long givenUp = 0;
  long long refused = 0;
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
  // Why delivery cannot go on although the worker runs (no session reaches the SMTP server),
  // or "": /healthz fails with it.
  void watchReach(std::function<std::string()> unreachable) { unreachable_ = std::move(unreachable); }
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
  // Why every request of a connection is refused, whatever it asks.
  struct PeerRefusal {
    std::string reason;   // for /metrics
    std::string message;  // for the client
    std::string logged;   // for the log
  };
  void accept();
  // Out of file descriptors, accepting again at once would fail again at once: waits a
  // moment, longer each time up to a second, then tries again.
  void acceptLater();
  // Writes the counts of refusals whose minute is over, now and every few seconds after, so
  // a client that is refused and then goes quiet has its count written too.
  void flushRefusals();
  // In the local default, the refusal for a connection whose other end is not this relay's
  // own user, or whose owner cannot be told; `key` then becomes that user's, so a refused
  // user's connections and requests count against nobody else's limits.
  std::optional<PeerRefusal> checkOwner(const boost::asio::ip::tcp::socket& socket, std::string& key);
  bool fromProxy(const boost::asio::ip::address& peer) const { return !proxies_.empty() && proxies_.contains(peer); }
  // Moves an open connection from one client's count to another's; false, counting nothing,
  // when the other client holds all the connections it may.
  bool moveConnection(const std::string& from, const std::string& to);
  void opened(const std::string& client);
  void closed(const std::string& client);
  RateLimiter& networkMails(bool ipv6) { return ipv6 ? ipv6NetworkMails_ : ipv4NetworkMails_; }
  // Counts an answer for /metrics by its status and reason.
  void count(int status, const std::string& reason);
  std::string metrics();
  bool healthy(std::string& detail);

  // A store whose last write failed is probed at most this often, on the prober's thread
  // when /healthz is asked, so it reports healthy again once the disk has room, even when no
  // mail comes; /healthz itself answers what the last write or probe found. A healthy store
  // is not probed: a failed real write tells soon enough, and a write per health check would
  // cost a disk sync each time and wait behind the mails' commits.
  static constexpr std::chrono::seconds kProbeInterval{5};
  struct WatchedStore {
    StorageHealth* health;
    std::function<bool()> probe;
  };

  const RelayConfig& config_;
  MailQueue& queue_;
  Log& log_;
  RateLimiter perClient_;
  // Requests of all the clients of one network (see networkKey), and the mails they had
  // stored an hour, by family; the mails stored an hour by everyone.
  RateLimiter perNetwork_;
  RateLimiter ipv6NetworkMails_;
  RateLimiter ipv4NetworkMails_;
  RateLimiter relayMails_;
  // Mails handed to the batcher and not yet stored or refused: they count towards the
  // queue's depth.
  long long storing_ = 0;
  WorkerView worker_;
  std::function<std::string()> unreachable_;
  std::vector<WatchedStore> stores_;
  // Stopped first thing in the destructor: its probes use the stores.
  StoreProber prober_;
  // Set in the local default only.
  std::unique_ptr<PeerOwner> peerOwner_;
  // The game's page, unless an operator serves it elsewhere.
  std::unique_ptr<PageFiles> pages_;
  // Peers whose X-Forwarded-For names the client.
  TrustedProxies proxies_;
  uid_t ownUid_;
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
  boost::asio::steady_timer acceptPause_;
  std::chrono::milliseconds acceptWait_{0};
  static constexpr std::chrono::seconds kRefusalFlushInterval{5};
  RefusalLog refusals_;
  boost::asio::steady_timer refusalFlush_;
};

}  // namespace relay
