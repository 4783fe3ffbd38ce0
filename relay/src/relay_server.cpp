#include "relay_server.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <ctime>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>

#include "http_rules.hpp"
#include "log_text.hpp"
#include "mail_message.hpp"
#include "validation.hpp"

namespace relay {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

bool originAllowed(const RelayConfig& config, const std::string& origin) {
  return std::find(config.allowedOrigins.begin(), config.allowedOrigins.end(), origin) != config.allowedOrigins.end();
}

long long secondsToNextUtcDay(std::time_t now) { return 86400 - now % 86400; }

// Whether an address's network is counted against the IPv6 networks' bound on mails.
bool isIpv6Network(const net::ip::address& address) {
  return address.is_v6() && !address.to_v6().is_v4_mapped() && !isLoopback(address);
}

// What a client is told to wait when the queue holds all the mails it may: about the time
// a few deliveries take, after which it may well have room.
constexpr long long kQueueFullRetrySeconds = 60;

// The path of a target, without its query.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// How long a refused client's leftover upload is read and thrown away before the socket
// closes, so the answer is not lost to a reset, and how much of it at most.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 64 * 1024;

// A page file goes out to a slow client too: its write may take the request's deadline
// and a second more per 16 KiB (about 128 kbit/s at the least).
std::chrono::seconds writeDeadline(int requestDeadlineSeconds, std::size_t bytes) {
  return std::chrono::seconds(requestDeadlineSeconds + static_cast<long long>(bytes / (16 * 1024)));
}

// What a request gets, decided from its head alone, as the Boost.Beast examples'
// handle_request decides: one of the relay's answers, or a refusal with its status. The
// session then makes the answer; a mail's needs its body read first.
struct Route {
  enum Kind { refused, page, preflight, mail, health, metrics } kind = refused;
  int status = 0;
  std::string reason, message;
  std::string logged;         // for the log, when it says more than the message (request text quoted)
  const char* allow = "";     // the methods a 405 names
  bool answerOrigin = true;   // false: the answer carries no CORS fields for this Origin
};

Route answered(Route::Kind kind) {
  Route route;
  route.kind = kind;
  return route;
}

Route refusal(int status, std::string reason, std::string message, const char* allow = "") {
  Route route;
  route.status = status;
  route.reason = std::move(reason);
  route.message = std::move(message);
  route.allow = allow;
  return route;
}

// `path` is the request's target in origin form; `ownOrigin` whether its Origin is the
// address it was sent to.
Route routeRequest(const http::request_header<>& request, const std::string& path, const RelayConfig& config,
                   const PageFiles* pages, bool ownOrigin) {
  std::string origin(request[http::field::origin]);
  // CORS: only the configured origins; requests without an Origin (not from a browser
  // page) pass, as CORS cannot bind them anyway.
  if (!origin.empty() && !ownOrigin && !originAllowed(config, origin)) {
    // The page only sees a failed request; the log tells its operator what to allow.
    Route route = refusal(403, "origin", "origin not allowed");
    route.logged = "origin " + logText(origin) + " not allowed (see allowed_origins)";
    route.answerOrigin = false;
    return route;
  }
  if (pages && pages->serves(path)) return answered(Route::page);
  auto method = request.method();
  if (path == "/send-email") {
    if (method == http::verb::options) return answered(Route::preflight);
    if (method != http::verb::post) return refusal(405, "method", "method not allowed", "POST, OPTIONS");
    return answered(Route::mail);
  }
  // The operator's views, by path alone as the page's files are: a query changes nothing.
  std::string_view route = pathOf(path);
  if (route == "/healthz" || route == "/metrics") {
    if (method != http::verb::get && method != http::verb::head)
      return refusal(405, "method", "method not allowed", "GET, HEAD");
    return answered(route == "/healthz" ? Route::health : Route::metrics);
  }
  return refusal(404, "not_found", "no such path");
}

}  // namespace

std::string clientKey(const net::ip::address& address, unsigned ipv6Prefix) {
  if (isLoopback(address)) return "loopback";
  if (address.is_v4()) return address.to_string();
  if (address.to_v6().is_v4_mapped())
    return net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_string();
  if (ipv6Prefix >= 128) return address.to_string();
  auto bytes = address.to_v6().to_bytes();
  for (unsigned bit = ipv6Prefix; bit < 128; ++bit) bytes[bit / 8] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
  return net::ip::make_address_v6(bytes).to_string() + "/" + std::to_string(ipv6Prefix);
}

std::string networkKey(const net::ip::address& address, unsigned ipv6Prefix, unsigned ipv4Prefix) {
  if (isLoopback(address)) return "loopback";
  if (address.is_v6() && !address.to_v6().is_v4_mapped()) return clientKey(address, ipv6Prefix);
  auto v4 = address.is_v4() ? address.to_v4() : net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
  auto bytes = v4.to_bytes();
  for (unsigned bit = ipv4Prefix; bit < 32; ++bit) bytes[bit / 8] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
  return net::ip::make_address_v4(bytes).to_string() + "/" + std::to_string(ipv4Prefix);
}

std::string recipientKey(const std::string& address) {
  // The server folds every address it takes; mails stored by an older relay may carry
  // another spelling of the same mailbox.
  std::string key = foldedAddress(address).value_or(address);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

bool servesItsUserOnly(const RelayConfig& config) {
  if (!config.smtpUrl.empty() || !config.trustedProxies.empty()) return false;
  beast::error_code invalid;
  auto address = net::ip::make_address(config.listenAddress, invalid);
  // An address that cannot be listened on serves no one; what it would be is not asked.
  return !invalid && clientKey(address) == "loopback";
}

// One client connection: reads requests one after another, each within its deadlines and
// limits, and answers them in order.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // `client` names the other end in the log, `key` is whom its requests and connection
  // count against; a connection with a `refusal` gets that answer to whatever it asks.
  // `network` is whom its requests and mails count against as one of a network.
  Session(RelayServer& server, tcp::socket socket, net::ip::address peer, std::string client, std::string key,
          std::string network, std::optional<RelayServer::PeerRefusal> refusal)
      : server_(server),
        stream_(std::move(socket)),
        peer_(std::move(peer)),
        client_(client),
        key_(key),
        peerName_(std::move(client)),
        peerKey_(std::move(key)),
        network_(network),
        peerNetwork_(std::move(network)),
        ipv6Network_(isIpv6Network(peer_)),
        peerIpv6Network_(ipv6Network_),
        refusal_(std::move(refusal)),
        buffer_(server.config_.maxHeaderBytes + server.config_.maxBodyBytes + 4096) {}

  ~Session() { server_.closed(key_); }

  void start() {
    beast::error_code ignored;
    // Answers go out at once, not held back to be merged with later writes.
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    readHeader();
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  const RelayConfig& config() const { return server_.config_; }

  void readHeader() {
    // Each request is its connection's own until it names a client: a proxy's connection
    // carries one player's request after another, and what cannot be read of the next one
    // is the proxy's, not the previous player's.
    if (key_ != peerKey_) {
      server_.closed(key_);
      server_.opened(peerKey_);
      key_ = peerKey_;
    }
    client_ = peerName_;
    network_ = peerNetwork_;
    ipv6Network_ = peerIpv6Network_;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(config().maxHeaderBytes));
    parser_->body_limit(config().maxBodyBytes);
    stream_.expires_after(std::chrono::seconds(config().requestDeadlineSeconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  // Behind a trusted proxy, a request whose header has been read is the client's the proxy
  // names in X-Forwarded-For, for the log and every limit; its connection moves to that
  // client's count. When the header names no one but our proxies, the proxy is the client.
  // False, the request answered, when the client holds all the connections it may.
  bool nameClient() {
    if (!server_.fromProxy(peer_)) return true;
    std::vector<std::string_view> forwarded;
    for (const auto& field : parser_->get())
      if (beast::iequals(field.name_string(), "X-Forwarded-For"))
        forwarded.emplace_back(field.value().data(), field.value().size());
    auto address = server_.proxies_.client(peer_, forwarded);
    if (address == peer_) return true;
    client_ = address.to_string() + " via " + peerName_;
    std::string key = clientKey(address, config().ipv6ClientPrefix);
    network_ = networkKey(address, config().ipv6NetworkPrefix, config().ipv4NetworkPrefix);
    ipv6Network_ = isIpv6Network(address);
    if (key == key_) return true;
    if (!server_.moveConnection(key_, key)) {
      refuse(429, "client_connection_cap", "too many connections from this client", true);
      return false;
    }
    key_ = key;
    return true;
  }

  // A request that could not be read counts against its client like any other: the one it
  // names when its header was read, else the connection's.
  void unreadable(int status, const std::string& reason, const std::string& message) {
    spendBudget();
    refuse(status, reason, message, true);
  }

  // Counts a request against its client's budget and its network's: 0 when both allow it,
  // else the seconds to wait, with retryAfter_ and the reason of the refusal set (and
  // nothing counted).
  long long spendBudget() {
    auto now = RateLimiter::Clock::now();
    std::string client = "client " + key_;
    if (long long wait = server_.perClient_.acquire(client, now)) {
      budgetRefusal_ = "client_rate";
      return retryAfter_ = wait;
    }
    if (long long wait = server_.perNetwork_.acquire(network_, now)) {
      server_.perClient_.refund(client, now);
      budgetRefusal_ = "network_rate";
      return retryAfter_ = wait;
    }
    return 0;
  }

  void refuseOverBudget() {
    if (budgetRefusal_ == "network_rate")
      return refuse(429, "network_rate", "too many requests from this network, try again later", hasBody());
    refuse(429, "client_rate", "too many requests, try again later", hasBody());
  }

  void onHeader(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
        ec == net::error::operation_aborted)
      return;
    if (ec == beast::error::timeout) return dropped("deadline");
    if (parser_->is_header_done() && !nameClient()) return;
    // Past the size limit before the request line has ended (the parser has no target yet),
    // it is the target that does not fit, not the header fields.
    if ((ec == http::error::header_limit || ec == http::error::buffer_overflow) && parser_->get().target().empty())
      return unreadable(414, "target_too_long", "the request target is too long");
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return unreadable(431, "headers_too_large", "the headers are too large");
    if (ec == http::error::body_limit) return unreadable(413, "body_too_large", "the body is too large");
    if (ec) return unreadable(400, "malformed", "bad request");
    auto& request = parser_->get();
    if (std::distance(request.begin(), request.end()) > config().maxHeaderCount)
      return unreadable(431, "headers_too_large", "too many headers");

    method_ = std::string(request.method_string());
    head_ = request.method() == http::verb::head;
    // A target in absolute form names the host itself, in place of any Host field; from here
    // on the request is read as if it had come in origin form.
    http_rules::RequestTarget target = http_rules::splitTarget({request.target().data(), request.target().size()});
    path_ = target.path;
    if (target.form == http_rules::RequestTarget::absolute) request.target(path_);
    // Every answer about mails says it depends on the Origin, whatever it is, so that no
    // cache hands one page's answer to another.
    varyOrigin_ = pathOf(path_) == "/send-email";
    // One Host field, and in HTTP/1.1 one at least: a request that names no host, or two, is
    // refused whatever its target says.
    std::size_t hosts = request.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && request.version() >= 11))
      return unreadable(400, "host", "the request must carry exactly one Host header");
    if (target.form == http_rules::RequestTarget::invalid) return unreadable(400, "malformed", "bad request target");
    std::string host = target.form == http_rules::RequestTarget::absolute ? target.authority
                                                                          : std::string(request[http::field::host]);
    origin_ = std::string(request[http::field::origin]);
    // The page this relay serves calls it from its own origin, which needs no setting.
    bool ownOrigin = server_.pages_ && !origin_.empty() && http_rules::sameOrigin(origin_, host, server_.peerOwner_ != nullptr);
    // Another user of this host gets a plain refusal, to every path: neither a mail, nor the
    // operator's view. The connection closes after it.
    if (refusal_) {
      if (!origin_.empty() && !originAllowed(config(), origin_)) origin_.clear();
      return answer(403, refusal_->reason, nlohmann::json{{"success", false}, {"message", refusal_->message}}.dump(),
                    "application/json", true, refusal_->logged);
    }
    Route route = routeRequest(request, path_, config(), server_.pages_.get(), ownOrigin);
    switch (route.kind) {
      case Route::page: return page(request);
      case Route::preflight: return spendBudget() ? refuseOverBudget() : preflight();
      case Route::mail: return readMail();
      case Route::health: return health();
      case Route::metrics: return metrics();
      case Route::refused: break;
    }
    if (!route.answerOrigin) origin_.clear();
    allow_ = route.allow;
    answer(route.status, route.reason, nlohmann::json{{"success", false}, {"message", route.message}}.dump(),
           "application/json", hasBody(), route.logged.empty() ? route.message : route.logged);
  }

  // A mail's body is read once the client's budget allows it, within its deadline.
  void readMail() {
    if (spendBudget()) return refuseOverBudget();
    if (parser_->content_length() && *parser_->content_length() > config().maxBodyBytes)
      return refuse(413, "body_too_large", "the body is too large", true);
    stream_.expires_after(std::chrono::seconds(config().requestDeadlineSeconds));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
  }

  bool hasBody() const { return !parser_->is_done(); }

  void onBody(beast::error_code ec) {
    if (ec == beast::error::timeout) return dropped("deadline");
    if (ec == http::error::body_limit) return refuse(413, "body_too_large", "the body is too large", true);
    if (ec == net::error::eof || ec == net::error::connection_reset || ec == net::error::operation_aborted) return;
    if (ec) return refuse(400, "malformed", "bad request", true);
    handleMail(parser_->get());
  }

  void handleMail(const http::request<http::string_body>& request) {
    std::string type(request[http::field::content_type]);
    if (type.rfind("application/json", 0) != 0)
      return refuse(415, "content_type", "the body must be application/json");
    auto parsed = parseMailRequest(request.body());
    if (auto* refusal = std::get_if<Refusal>(&parsed)) return refuse(refusal->status, "invalid", refusal->message);
    const MailRequest& mail = std::get<MailRequest>(parsed);
    if (!reserveMail()) return;

    // What one address may get, whoever asks, is decided by the queue as it stores the mail,
    // from the mails it holds: every spelling of one mailbox counts as one (the address
    // comes folded, and is counted in lower case), and codes and the story's mails have
    // allowances of their own, so asking for codes never blocks a story mail.
    std::time_t now = std::time(nullptr);
    code_ = mail.scenario == 1 ? newVerificationCode() : "";
    subject_ = templateFor(mail.scenario, mail.language).subject;
    ComposedMail composed = composeMail(mail, {config().fromAddress, config().fromName}, code_, now);
    // The story's later mails go out once a day per address at most.
    NewMail stored{composed.recipient, mail.scenario, composed.message, mail.scenario == 3 || mail.scenario == 4,
                   now};
    server_.batcher_.submit(std::move(stored), [self = shared_from_this(), now](StoreOutcome outcome) {
      net::post(self->stream_.get_executor(), [self, outcome, now] { self->stored(outcome, now); });
    });
  }

  // The bounds on mails beyond the recipient's: the queue's depth, the client's network's
  // mails in the last hour and everyone's. Past one, the answer is 503 with Retry-After, as
  // a mail provider answers when it will take no more for now; otherwise the mail counts
  // against the network's and everyone's hour until stored() knows whether it was stored.
  bool reserveMail() {
    QueueStats stats = server_.queue_.stats();
    if (stats.pending + server_.storing_ >= config().maxQueueDepth) {
      retryAfter_ = kQueueFullRetrySeconds;
      refuse(503, "queue_full", "too many mails are waiting to be sent, try again later");
      return false;
    }
    auto now = RateLimiter::Clock::now();
    RateLimiter& network = server_.networkMails(ipv6Network_);
    if (long long wait = network.acquire(network_, now)) {
      retryAfter_ = wait;
      refuse(503, "network_mails", "this network has been sent all the mails it may for now, try again later");
      return false;
    }
    if (long long wait = server_.relayMails_.acquire("", now)) {
      network.refund(network_, now);
      retryAfter_ = wait;
      refuse(503, "relay_mails", "the relay has sent all the mails it may for now, try again later");
      return false;
    }
    reserved_ = now;
    ++server_.storing_;
    return true;
  }

  // Gives back what reserveMail counted, for a mail that was not stored.
  void unreserveMail() {
    server_.networkMails(ipv6Network_).refund(network_, reserved_);
    server_.relayMails_.refund("", reserved_);
  }

  void stored(StoreOutcome outcome, std::time_t now) {
    --server_.storing_;
    if (outcome.kind != StoreOutcome::Queued) unreserveMail();
    if (outcome == StoreOutcome::Failed)
      return refuse(503, "store_failed", "the mail could not be stored, try again later");
    if (outcome == StoreOutcome::AlreadySentToday) {
      retryAfter_ = secondsToNextUtcDay(now);
      return refuse(429, "once_per_day", "this mail was already sent to this address today");
    }
    if (outcome.kind == StoreOutcome::OverAllowance) {
      retryAfter_ = outcome.retryAfter;
      return refuse(429, "recipient_rate", "this address has had all the mails of this kind it may get for now, try again later");
    }
    // The subject lets a page with no desktop of its own (a web browser's) tell the player
    // which mail to look for.
    nlohmann::json body = {{"success", true}, {"subject", subject_}};
    if (!code_.empty()) body["verificationCode"] = code_;
    answer(200, "accepted", body.dump(), "application/json", false);
  }

  void preflight() {
    auto& response = startResponse(204);
    response.set(http::field::access_control_allow_methods, "POST");
    response.set(http::field::access_control_allow_headers, "Content-Type");
    response.set(http::field::access_control_max_age, "600");
    send(204, "preflight", "", hasBody());
  }

  void health() {
    std::string detail;
    bool ok = server_.healthy(detail);
    answer(ok ? 200 : 503, "health", detail, "application/json", false);
  }

  void metrics() { answer(200, "metrics", server_.metrics(), "text/plain; version=0.0.4", false); }

  void page(const http::request_header<>& request) {
    if (!hasBody() && request.version() == 11 && parser_->keep_alive())
      if (auto ready = server_.pages_->ready(request)) return writeReady(*ready);
    pageResponse_ = server_.pages_->respond(request);
    decorate(pageResponse_);
    int status = static_cast<int>(pageResponse_.result_int());
    write(pageResponse_, status, "page", "", hasBody(), pageResponse_.body().size());
  }

  // A page answer made at start: its header and body as they are, the connection kept.
  void writeReady(const PageFiles::Ready& ready) {
    server_.count(ready.status, "page");
    readyBuffers_ = {net::buffer(ready.header.data(), ready.header.size()),
                     net::buffer(ready.body.data(), ready.body.size())};
    stream_.expires_after(writeDeadline(config().requestDeadlineSeconds, ready.body.size()));
    net::async_write(stream_, readyBuffers_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->reset();
      self->readHeader();
    });
  }

  void refuse(int status, const std::string& reason, const std::string& message, bool close = false) {
    answer(status, reason, nlohmann::json{{"success", false}, {"message", message}}.dump(), "application/json", close,
           message);
  }

  http::response<http::string_body>& startResponse(int status) {
    response_ = {};
    response_.result(static_cast<unsigned>(status));
    response_.version(11);
    decorate(response_);
    if (retryAfter_) response_.set(http::field::retry_after, std::to_string(retryAfter_));
    if (!allow_.empty()) response_.set(http::field::allow, allow_);
    return response_;
  }

  // What every answer carries.
  template <class Fields>
  void decorate(Fields& fields) {
    fields.set(http::field::server, "duskvaneos-relay");
    fields.set("X-Content-Type-Options", "nosniff");
    if (!origin_.empty()) {
      fields.set(http::field::access_control_allow_origin, origin_);
      // The game tells a player how long a rate limit lasts.
      fields.set(http::field::access_control_expose_headers, "Retry-After");
    }
    if (!origin_.empty() || varyOrigin_) {
      auto vary = fields.find(http::field::vary);
      fields.set(http::field::vary, vary == fields.end() ? std::string("Origin") : std::string(vary->value()) + ", Origin");
    }
  }

  void answer(int status, const std::string& reason, std::string body, const char* type, bool close,
              const std::string& message = "") {
    auto& response = startResponse(status);
    response.set(http::field::content_type, type);
    response.body() = std::move(body);
    send(status, reason, message, close);
  }

  // Writes the response; a connection whose request was not read to its end is closed
  // after it. The answer to a HEAD is that of a GET without its body: the same
  // Content-Length, no bytes after the header.
  void send(int status, const std::string& reason, const std::string& message, bool close) {
    response_.prepare_payload();
    if (head_) response_.body().clear();
    write(response_, status, reason, message, close, response_.body().size());
  }

  template <class Message>
  void write(Message& message, int status, const std::string& reason, const std::string& logged, bool close,
             std::size_t bodyBytes) {
    server_.count(status, reason);
    // The page's files fetched as they should be, and preflights answered, are counted
    // (/metrics), not logged: a line for each file of every load, or for each preflight a
    // client may send by the thousand, would bury what the log is for (and a log service's
    // rate limit would then drop the lines that matter). Refusals are written once a minute
    // per client (as the limits tell clients apart), the rest of them counted. What the
    // request said is quoted; "-" stands for what it never said.
    if ((reason != "page" && reason != "preflight") || status >= 400) {
      std::string line = "request " + client_ + " " + (method_.empty() ? "-" : logText(method_)) + " " +
                         (path_.empty() ? "-" : logText(path_)) + " " + std::to_string(status) +
                         (status >= 400 && !logged.empty() ? " " + logWords(logged) : "");
      if (status >= 400) server_.refusals_.refused(key_, client_, status, reason, line, RefusalLog::Clock::now());
      else server_.log_.line(line);
    }
    bool keepAlive = !close && parser_ && parser_->is_done() && parser_->get().keep_alive();
    message.keep_alive(keepAlive);
    stream_.expires_after(writeDeadline(config().requestDeadlineSeconds, bodyBytes));
    http::async_write(stream_, message, [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->reset();
      if (keepAlive) return self->readHeader();
      self->linger();
    });
  }

  void reset() {
    method_.clear();
    path_.clear();
    origin_.clear();
    code_.clear();
    subject_.clear();
    allow_.clear();
    retryAfter_ = 0;
    head_ = false;
    varyOrigin_ = false;
  }

  // Ends the sending side, then reads and drops what the client still sends for a moment,
  // so that closing does not reset the connection before the answer is read.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->drained_ += n;
      if (!ec && self->drained_ < kLingerBytes) return self->drain();
      self->close();
    });
  }

  // A connection closed without an answer (a client too slow to send its request).
  void dropped(const std::string& reason) {
    server_.dropped_[reason]++;
    close();
  }

  RelayServer& server_;
  beast::tcp_stream stream_;
  net::ip::address peer_;
  // Whom the current request is logged as, and counted against.
  std::string client_;
  std::string key_;
  // The connection's own: its other end, and whom it counts against.
  std::string peerName_;
  std::string peerKey_;
  // Whose network the current request counts against, and the connection's own.
  std::string network_;
  std::string peerNetwork_;
  bool ipv6Network_ = false;
  bool peerIpv6Network_ = false;
  std::string budgetRefusal_;                // why spendBudget refused
  RateLimiter::Clock::time_point reserved_;  // when reserveMail counted the mail
  std::optional<RelayServer::PeerRefusal> refusal_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  PageResponse pageResponse_;
  std::string method_, path_, origin_, code_, subject_;
  std::string allow_;  // the methods a 405 names
  long long retryAfter_ = 0;
  bool head_ = false;
  bool varyOrigin_ = false;
  std::array<char, 4096> scratch_{};
  std::array<net::const_buffer, 2> readyBuffers_;
  std::size_t drained_ = 0;
};

RelayServer::RelayServer(const RelayConfig& config, MailQueue& queue, Log& log, std::function<void()> onQueued)
    : config_(config),
      queue_(queue),
      log_(log),
      perClient_(config.clientRequestsPerMinute, std::chrono::seconds(60), config.clientTableSize),
      perNetwork_(config.networkRequestsPerMinute, std::chrono::seconds(60), config.clientTableSize),
      ipv6NetworkMails_(config.ipv6NetworkMailsPerHour, std::chrono::hours(1), config.clientTableSize),
      ipv4NetworkMails_(config.ipv4NetworkMailsPerHour, std::chrono::hours(1), config.clientTableSize),
      relayMails_(config.relayMailsPerHour, std::chrono::hours(1), 1),
      proxies_(config.trustedProxies),
      ownUid_(::geteuid()),
      batcher_(queue, log, std::move(onQueued)),
      acceptor_(io_),
      acceptPause_(io_),
      refusals_([this](const std::string& line) { log_.line(line); }),
      refusalFlush_(io_) {
  if (config_.servePage) pages_ = std::make_unique<PageFiles>();
  watchStore(queue.storage(), [&queue] { return queue.probe(); });
  queue.limit(
      {config.recipientCodesPerDay, storyMailsPerDay(config) - kOncePerDayStoryMails, config.recipientMailsPerHour});
  // The hour's mails of everyone, as the queue holds them: a restart does not hand the
  // hour out again.
  try {
    long long lastHour = std::min<long long>(queue.storedSince(std::time(nullptr) - 3600), config.relayMailsPerHour);
    for (long long i = 0; i < lastHour; ++i) relayMails_.acquire("");
  } catch (const std::exception&) {
    // A queue that cannot be read is reported by /healthz; the hour starts empty.
  }
  if (servesItsUserOnly(config_)) {
    peerOwner_ = std::make_unique<PeerOwner>();
    if (!peerOwner_->unavailable().empty())
      log_.line("cannot tell which user a connection belongs to (" + peerOwner_->unavailable() +
                "): every request will be refused");
  }
}

RelayServer::~RelayServer() {
  prober_.stop();
  batcher_.stop();
  for (WatchedStore& store : stores_) store.health->logTo(nullptr);
}

void RelayServer::watchStore(StorageHealth& health, std::function<bool()> probe) {
  health.logTo(&log_);
  stores_.push_back({&health, std::move(probe)});
}

void RelayServer::probeStores() {
  for (WatchedStore& store : stores_) store.probe();
}

int RelayServer::bind() {
  try {
    tcp::endpoint endpoint(net::ip::make_address(config_.listenAddress), static_cast<unsigned short>(config_.port));
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    return acceptor_.local_endpoint().port();
  } catch (const std::exception&) {
    return -1;
  }
}

void RelayServer::listen() {
  batcher_.start();
  accept();
  flushRefusals();
  io_.run();
}

void RelayServer::flushRefusals() {
  refusals_.flush(RefusalLog::Clock::now());
  refusalFlush_.expires_after(kRefusalFlushInterval);
  refusalFlush_.async_wait([this](beast::error_code ec) {
    if (!ec) flushRefusals();
  });
}

void RelayServer::stop() {
  net::post(io_, [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    acceptPause_.cancel();
    refusalFlush_.cancel();
    // The counts of refusals not yet written are not lost with the relay.
    refusals_.flushAll();
    for (auto& weak : sessions_)
      if (auto session = weak.lock()) session->close();
    io_.stop();
  });
}

void RelayServer::accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec == net::error::no_descriptors || ec == beast::errc::too_many_files_open_in_system ||
        ec == net::error::no_buffer_space || ec == net::error::no_memory)
      return acceptLater();
    if (!ec && acceptWait_.count()) {
      log_.line("accepting connections again");
      acceptWait_ = std::chrono::milliseconds(0);
    }
    if (!ec) {
      beast::error_code addressError;
      auto remote = socket.remote_endpoint(addressError);
      std::string client = addressError ? "unknown" : remote.address().to_string();
      std::string key = addressError ? "unknown" : clientKey(remote.address(), config_.ipv6ClientPrefix);
      std::string network =
          addressError ? key : networkKey(remote.address(), config_.ipv6NetworkPrefix, config_.ipv4NetworkPrefix);
      std::optional<PeerRefusal> peerRefusal;
      if (peerOwner_) peerRefusal = checkOwner(socket, key);
      // A proxy's connections count against the clients it names, once their requests say
      // whom; until then against nobody's but everyone's cap.
      bool proxy = !addressError && fromProxy(remote.address());
      if (proxy) key = "proxy " + client;
      // A refused user, or a proxy until its request names a client, is a network of its own.
      if (peerRefusal || proxy) network = key;
      // Over a cap the connection is closed at once: it holds nothing, and the honest
      // clients' connections keep their room.
      auto held = openByClient_.find(key);
      int fromClient = held == openByClient_.end() || proxy ? 0 : held->second;
      const char* refusal = open_ >= config_.maxConnections                ? "connection_cap"
                            : fromClient >= config_.maxConnectionsPerClient ? "client_connection_cap"
                                                                            : nullptr;
      if (refusal) {
        dropped_[refusal]++;
        socket.close(addressError);
      } else {
        opened(key);
        auto session = std::make_shared<Session>(*this, std::move(socket), addressError ? net::ip::address() : remote.address(),
                                                 client, key, network, std::move(peerRefusal));
        sessions_.insert(session);
        session->start();
      }
    }
    accept();
  });
}

void RelayServer::acceptLater() {
  // 100 ms, doubled each time up to 1 s; logged once each time the descriptors run out.
  if (!acceptWait_.count()) log_.line("out of file descriptors: new connections wait until some close");
  acceptWait_ = std::clamp(acceptWait_ * 2, std::chrono::milliseconds(100), std::chrono::milliseconds(1000));
  acceptPause_.expires_after(acceptWait_);
  acceptPause_.async_wait([this](beast::error_code ec) {
    if (!ec && acceptor_.is_open()) accept();
  });
}

std::optional<RelayServer::PeerRefusal> RelayServer::checkOwner(const tcp::socket& socket, std::string& key) {
  beast::error_code localError, remoteError;
  auto local = socket.local_endpoint(localError);
  auto remote = socket.remote_endpoint(remoteError);
  PeerLookup owner = localError || remoteError ? PeerLookup{std::nullopt, "the connection has no addresses"}
                                               : peerOwner_->lookup(local, remote);
  if (owner.uid && *owner.uid == ownUid_) return std::nullopt;
  const std::string message = "this mail relay serves only the user who runs it";
  if (!owner.uid) {
    key = "unknown user";
    return PeerRefusal{"unknown_user", message, "cannot tell which user the connection belongs to: " + owner.error};
  }
  key = "user " + std::to_string(*owner.uid);
  return PeerRefusal{"other_user", message,
                     "the connection belongs to user " + std::to_string(*owner.uid) + "; this relay serves only user " +
                         std::to_string(ownUid_)};
}

bool RelayServer::moveConnection(const std::string& from, const std::string& to) {
  auto held = openByClient_.find(to);
  if (held != openByClient_.end() && held->second >= config_.maxConnectionsPerClient) {
    dropped_["client_connection_cap"]++;
    return false;
  }
  closed(from);
  opened(to);
  return true;
}

void RelayServer::opened(const std::string& client) {
  ++open_;
  ++openByClient_[client];
}

void RelayServer::closed(const std::string& client) {
  --open_;
  auto found = openByClient_.find(client);
  if (found != openByClient_.end() && --found->second <= 0) openByClient_.erase(found);
  // Forget sessions that have ended.
  if (sessions_.size() > static_cast<std::size_t>(open_) * 2 + 64)
    for (auto it = sessions_.begin(); it != sessions_.end();) it = it->expired() ? sessions_.erase(it) : std::next(it);
}

void RelayServer::count(int status, const std::string& reason) { answers_[{status, reason}]++; }

bool RelayServer::healthy(std::string& detail) {
  nlohmann::json body;
  std::string reasons;
  auto fails = [&reasons](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
  bool queueOk = false;
  try {
    queueOk = queue_.reachable();
  } catch (const std::exception&) {
  }
  if (!queueOk) fails("the queue's database does not answer");
  for (std::size_t i = 0; i < stores_.size(); ++i) {
    WatchedStore& store = stores_[i];
    // Only a failing store is probed, on the prober's thread: it reports healthy again once
    // a mail-sized write fits. Meanwhile the answer is what its last write or probe found.
    if (store.health->probeDue(kProbeInterval)) prober_.request(i, [probe = store.probe] { probe(); });
    std::string reason = store.health->reason();
    body[store.health->store()] = reason.empty() ? "ok" : "not_writable";
    if (!reason.empty()) fails(reason);
  }
  if (!queueOk) body["queue"] = "unreachable";
  bool workerOk = worker_.alive && worker_.alive();
  std::string unreachable = workerOk && unreachable_ ? unreachable_() : "";
  if (!workerOk) fails("the delivery worker has stopped");
  if (!unreachable.empty()) fails(unreachable);
  body["worker"] = !workerOk ? "stopped" : unreachable.empty() ? "ok" : "server_unreachable";
  body["status"] = reasons.empty() ? "ok" : "unavailable";
  if (!reasons.empty()) body["reason"] = reasons;
  detail = body.dump();
  return reasons.empty();
}

std::string RelayServer::metrics() {
  std::string out;
  auto metric = [&out](const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  };
  metric("duskvaneos_relay_requests_total", "counter", "Requests answered, by status code and reason.");
  for (const auto& [key, value] : answers_)
    out += "duskvaneos_relay_requests_total{code=\"" + std::to_string(key.first) + "\",reason=\"" + key.second +
           "\"} " + std::to_string(value) + "\n";
  metric("duskvaneos_relay_connections_dropped_total", "counter",
         "Connections closed without an answer: over a connection cap, or past a deadline.");
  for (const auto& [reason, value] : dropped_)
    out += "duskvaneos_relay_connections_dropped_total{reason=\"" + reason + "\"} " + std::to_string(value) + "\n";
  metric("duskvaneos_relay_open_connections", "gauge", "Connections open now.");
  out += "duskvaneos_relay_open_connections " + std::to_string(open_) + "\n";

  QueueStats stats;
  try {
    // An erasure by another process shows at once.
    queue_.followOtherWriters();
    stats = queue_.stats();
  } catch (const std::exception&) {
  }
  std::time_t now = std::time(nullptr);
  auto steady = RateLimiter::Clock::now();
  metric("duskvaneos_relay_mails_last_hour", "gauge",
         "Mails stored in the last hour from all clients, as weighed against the bound on them.");
  out += "duskvaneos_relay_mails_last_hour " + std::to_string(relayMails_.count("", steady)) + "\n";
  metric("duskvaneos_relay_bound", "gauge",
         "The bounds on requests and mails: per client and network a minute, per network an hour (ipv6, ipv4), "
         "all clients an hour, mails waiting, clients told apart.");
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, long long>>{
           {"client_requests_per_minute", config_.clientRequestsPerMinute},
           {"network_requests_per_minute", config_.networkRequestsPerMinute},
           {"ipv6_network_mails_per_hour", config_.ipv6NetworkMailsPerHour},
           {"ipv4_network_mails_per_hour", config_.ipv4NetworkMailsPerHour},
           {"mails_per_hour", config_.relayMailsPerHour},
           {"max_queue_depth", config_.maxQueueDepth},
           {"client_table_size", config_.clientTableSize}})
    out += std::string("duskvaneos_relay_bound{bound=\"") + name + "\"} " + std::to_string(value) + "\n";
  metric("duskvaneos_relay_rate_table_keys", "gauge",
         "Clients and networks the rate tables hold now; each holds at most client_table_size.");
  for (auto& [table, limiter] :
       std::initializer_list<std::pair<const char*, RateLimiter*>>{{"clients", &perClient_},
                                                                   {"networks", &perNetwork_},
                                                                   {"ipv6_network_mails", &ipv6NetworkMails_},
                                                                   {"ipv4_network_mails", &ipv4NetworkMails_}})
    out += std::string("duskvaneos_relay_rate_table_keys{table=\"") + table + "\"} " + std::to_string(limiter->keys()) +
           "\n";
  metric("duskvaneos_relay_queue_depth", "gauge", "Mails waiting for delivery.");
  out += "duskvaneos_relay_queue_depth " + std::to_string(stats.pending) + "\n";
  metric("duskvaneos_relay_queue_oldest_age_seconds", "gauge", "Age of the oldest mail waiting, 0 when none waits.");
  out += "duskvaneos_relay_queue_oldest_age_seconds " +
         std::to_string(stats.oldestPendingCreated ? std::max<long long>(0, now - *stats.oldestPendingCreated) : 0) +
         "\n";

  metric("duskvaneos_relay_storage_failures_total", "counter",
         "Writes a store failed (mails, delivery records, outbox files; not probes), by store and reason: no_space, "
         "read_only, io_error, busy, other.");
  for (const WatchedStore& store : stores_)
    for (const auto& [kind, value] : store.health->failures())
      out += "duskvaneos_relay_storage_failures_total{store=\"" + store.health->store() + "\",reason=\"" +
             kindName(kind) + "\"} " + std::to_string(value) + "\n";
  metric("duskvaneos_relay_storage_writable", "gauge",
         "0 from a store's failed write until it stores a mail or passes a probe, else 1.");
  for (const WatchedStore& store : stores_)
    out += "duskvaneos_relay_storage_writable{store=\"" + store.health->store() + "\"} " +
           (store.health->fault() ? "0" : "1") + "\n";

  DeliveryCounts counts = worker_.counts ? worker_.counts() : DeliveryCounts{};
  metric("duskvaneos_relay_deliveries_total", "counter", "Mails delivered.");
  out += "duskvaneos_relay_deliveries_total " + std::to_string(counts.delivered) + "\n";
  metric("duskvaneos_relay_delivery_retries_total", "counter", "Failed delivery attempts that will be retried.");
  out += "duskvaneos_relay_delivery_retries_total " + std::to_string(counts.retries) + "\n";
  metric("duskvaneos_relay_delivery_give_ups_total", "counter", "Mails given up after their lifetime.");
  out += "duskvaneos_relay_delivery_give_ups_total " + std::to_string(counts.givenUp) + "\n";
  metric("duskvaneos_relay_delivery_refusals_total", "counter",
         "Mails the SMTP server refused for good (a 5yz reply), given up at once.");
  out += "duskvaneos_relay_delivery_refusals_total " + std::to_string(counts.refused) + "\n";
  return out;
}

}  // namespace relay
