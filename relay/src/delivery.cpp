#include "delivery.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "erasure.hpp"
#include "validation.hpp"

namespace relay {

std::string Transport::withdraw(const std::string&) { return "it had gone out already"; }

std::vector<DeliveryOutcome> Transport::deliverMany(const std::vector<QueuedMail>& mails,
                                                    const std::function<bool()>& keepGoing) {
  std::vector<DeliveryOutcome> outcomes;
  outcomes.reserve(mails.size());
  for (const QueuedMail& mail : mails) {
    if (!keepGoing()) break;
    outcomes.push_back(deliver(mail));
  }
  return outcomes;
}

OutboxTransport::OutboxTransport(std::string folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

std::string OutboxTransport::pathFor(const QueuedMail& mail) const {
  // The queue's time and number name the file: the files sort by time, and a queue started
  // afresh beside an old outbox never writes over the mails already there.
  std::tm utc{};
  gmtime_r(&mail.created, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return folder_ + "/" + stamp + "-" + std::to_string(mail.id) + ".eml";
}

std::string OutboxTransport::withdraw(const std::string& path) {
  std::string problem = shredFileAt(path);
  return problem.empty() ? "its file is removed" : problem;
}

DeliveryOutcome OutboxTransport::deliver(const QueuedMail& mail) {
  return deliverMany({mail}, [] { return true; }).front();
}

namespace {

// A batch's failures, each told from errno at once. The first that concerns the outbox as
// a whole is the batch's fault: no space, a read-only folder, an I/O error, or any failure
// of the folder itself (`folder`).
class Failures {
 public:
  std::string operator()(const std::string& what, const std::string& path, bool folder = false) {
    int error = errno;
    std::string message = "cannot " + what + " " + path + ": " + std::strerror(error);
    StorageKind kind = kindOfErrno(error);
    if (!fault && (folder || kind != StorageKind::Other)) fault = StorageFault{kind, message};
    return message;
  }
  std::optional<StorageFault> fault;
};

bool writeAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<DeliveryOutcome> OutboxTransport::deliverMany(const std::vector<QueuedMail>& mails,
                                                          const std::function<bool()>& keepGoing) {
  // A file counts as delivered only when its data, its name and the folder entry are on
  // disk. Rather than a sync per file, the batch is written, the file system synced once,
  // the files renamed into place and the folder synced. A mail found undelivered is tried
  // again under the same name, so whatever a crash left behind is simply replaced.
  std::vector<DeliveryOutcome> outcomes;
  outcomes.reserve(mails.size());
  Failures failure;
  // Opened first: syncing through it reports any write-back error since this point.
  int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    std::string error = failure("open", folder_, true);
    storage_.failed(failure.fault->kind, failure.fault->detail);
    for (std::size_t i = 0; i < mails.size() && keepGoing(); ++i) outcomes.push_back({false, error});
    return outcomes;
  }
  std::vector<std::string> temporaries;
  temporaries.reserve(mails.size());
  bool wroteAny = false;
  for (const QueuedMail& mail : mails) {
    if (!keepGoing()) break;
    std::string path = pathFor(mail);
    std::string temporary = path + ".part";
    // The player's address and mail: for the relay's user alone, whatever the umask. Always
    // a new file: whatever is under the name (a file left behind, a second name of a file
    // elsewhere) is unlinked rather than written into.
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      outcomes.push_back({false, failure("write", temporary)});
    } else {
      bool written = writeAll(fd, mail.message);
      if (!written) outcomes.push_back({false, failure("write", temporary)});
      if (::close(fd) != 0 && written) {
        outcomes.push_back({false, failure("write", temporary)});
        written = false;
      }
      if (written) {
        outcomes.push_back({true, std::move(path)});
        wroteAny = true;
      } else {
        ::unlink(temporary.c_str());
      }
    }
    temporaries.push_back(std::move(temporary));
  }

  if (wroteAny && ::syncfs(dir) != 0) {
    std::string error = failure("store", folder_, true);
    for (std::size_t i = 0; i < outcomes.size(); ++i)
      if (outcomes[i].delivered) {
        ::unlink(temporaries[i].c_str());
        outcomes[i] = {false, error};
      }
    wroteAny = false;
  }
  bool renamedAny = false;
  for (std::size_t i = 0; wroteAny && i < outcomes.size(); ++i) {
    if (!outcomes[i].delivered) continue;
    if (std::rename(temporaries[i].c_str(), outcomes[i].detail.c_str()) != 0) {
      outcomes[i] = {false, failure("store", outcomes[i].detail)};
      ::unlink(temporaries[i].c_str());
    } else {
      renamedAny = true;
    }
  }
  // The new names are durable once the folder is synced.
  if (renamedAny && ::fsync(dir) != 0) {
    std::string error = failure("sync the folder", folder_, true);
    for (DeliveryOutcome& outcome : outcomes)
      if (outcome.delivered) outcome = {false, error};
  }
  ::close(dir);
  if (failure.fault)
    storage_.failed(failure.fault->kind, failure.fault->detail);
  else if (std::any_of(outcomes.begin(), outcomes.end(), [](const DeliveryOutcome& o) { return o.delivered; }))
    storage_.succeeded();
  return outcomes;
}

namespace {

// A new file of the probe's own in `folder`, open for writing: a nameless one where the file
// system makes those, else one under a fresh random name that only this call can have
// created. A file already there, a link planted in the probe's way included, is never
// opened. `named` gets the name to remove afterwards, or stays empty. -1 with errno on
// failure.
int openProbeFile(const std::string& folder, std::string& named) {
  // O_EXCL: the nameless file can never be given a name either.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    // Hidden, so nothing that lists the outbox's mails ever shows it.
    std::string path = folder + "/.storage-probe-";
    for (unsigned char byte : random) {
      path += "0123456789abcdef"[byte >> 4];
      path += "0123456789abcdef"[byte & 15];
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      named = std::move(path);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;  // EEXIST: eight random names taken, someone is playing games
}

}  // namespace

bool OutboxTransport::probe() {
  std::string what = "write a probe file in";
  Failures failure;
  std::string named;
  int fd = openProbeFile(folder_, named);
  if (fd < 0) {
    failure(what, folder_, true);
  } else {
    if (!writeAll(fd, std::string(kProbeBytes, '\0')) || ::fsync(fd) != 0) failure(what, folder_, true);
    if (::close(fd) != 0 && !failure.fault) failure(what, folder_, true);
    if (!named.empty()) ::unlink(named.c_str());
  }
  if (failure.fault) {
    storage_.failed(failure.fault->kind, failure.fault->detail, false);
    return false;
  }
  storage_.succeeded();
  return true;
}

SmtpTransport::SmtpTransport(const RelayConfig& config) : config_(config) {}

void SmtpTransport::interrupt(bool on) {
  interrupted_ = on;
  if (!on) return;
  std::lock_guard lock(socketsMutex_);
  for (curl_socket_t socket : sockets_) ::shutdown(socket, SHUT_RDWR);
}

curl_socket_t SmtpTransport::openSocket(void* transport, curlsocktype, curl_sockaddr* address) {
  auto* self = static_cast<SmtpTransport*>(transport);
  curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket == CURL_SOCKET_BAD) return socket;
  std::lock_guard lock(self->socketsMutex_);
  self->sockets_.insert(socket);
  if (self->interrupted_) ::shutdown(socket, SHUT_RDWR);
  return socket;
}

// Closed under the lock that interrupt() takes, so it never shuts down a number reused.
int SmtpTransport::closeSocket(void* transport, curl_socket_t socket) {
  auto* self = static_cast<SmtpTransport*>(transport);
  std::lock_guard lock(self->socketsMutex_);
  self->sockets_.erase(socket);
  return ::close(socket);
}

namespace {

long long steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string withoutAddresses(const std::string& text) {
  constexpr std::size_t kMaxLength = 400;
  std::string clean;
  for (char c : text) clean += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  std::string out;
  std::size_t i = 0;
  while (i < clean.size()) {
    std::size_t at = clean.find('@', i);
    if (at == std::string::npos) {
      out.append(clean, i, std::string::npos);
      break;
    }
    // Every character a player's address may have is taken as part of it, so none of one
    // is left beside the mark.
    std::size_t begin = at, end = at + 1;
    while (begin > i && isAddressCharacter(static_cast<unsigned char>(clean[begin - 1]))) --begin;
    while (end < clean.size() && isAddressCharacter(static_cast<unsigned char>(clean[end]))) ++end;
    // A full stop right after the address is the sentence's.
    while (end > at + 1 && clean[end - 1] == '.') --end;
    out.append(clean, i, begin - i);
    out += "<address>";
    i = end;
  }
  // An address the server wrote in angle brackets.
  for (std::size_t found; (found = out.find("<<address>>")) != std::string::npos;) out.replace(found, 11, "<address>");
  if (out.size() > kMaxLength) out = out.substr(0, kMaxLength) + "...";
  return out;
}

namespace {

// One SMTP transaction as libcurl's trace shows it: the command the server is to answer, the
// final reply to each command, and the clock of the step in progress. libcurl itself has one
// time for every reply (CURLOPT_SERVER_RESPONSE_TIMEOUT), one for the connection and all of
// the session's setup together (CURLOPT_CONNECTTIMEOUT: the greeting, EHLO, TLS and the
// sign-in count as connecting), and its low-speed limit does not count while it waits for a
// reply at all; its progress callback, which it calls at least once a second in every step
// (the TCP connect too), applies the time that holds for each step.
struct Transaction {
  Transaction(CURL* curl, const RelayConfig& config, const std::atomic<bool>& interrupted, const Heartbeat& heartbeat,
              const std::string& message)
      : curl(curl), config(config), interrupted(interrupted), heartbeat(heartbeat), message(message) {}
  CURL* curl;
  const RelayConfig& config;
  const std::atomic<bool>& interrupted;
  const Heartbeat& heartbeat;
  const std::string& message;
  std::size_t offset = 0;

  struct Reply {
    int code = 0;
    std::string text;
  };
  // What the server is to answer next: "greeting", a command's verb, "data" while the mail
  // goes out, "end of data" once it is all sent.
  std::string step = "greeting";
  std::map<std::string, Reply> replies;  // the final reply to each step
  std::string reading;                   // the lines of a reply read so far
  long long started = steadyMillis();    // before the server's name is looked up
  bool connected = false;                // the TCP connection is made
  // When the step in progress began: its command sent, the connection made (for the
  // greeting), the go-ahead for the data, or the data's last progress. The lines of a reply
  // do not move it: a reply that comes a line at a time has the step's time in all.
  long long since = started;
  bool midReply = false;  // a reply's first lines are in, its last is not
  curl_off_t uploaded = 0;
  std::string cutOff;  // why the transaction was ended here, if it was

  void sent(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A line that is no command is the sign-in's answer to a challenge: AUTH still.
    static const char* const kVerbs[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL",
                                         "RCPT", "DATA", "RSET",     "QUIT", "NOOP"};
    if (std::find(std::begin(kVerbs), std::end(kVerbs), verb) != std::end(kVerbs)) step = verb;
    reading.clear();
    since = steadyMillis();
  }

  // Whether the TCP connection is made, noting when it was: the greeting's time starts there.
  bool connectionMade() {
    if (connected) return true;
    curl_off_t micros = 0;
    if (curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &micros) != CURLE_OK || micros <= 0) return false;
    connected = true;
    if (step == "greeting") since = started + micros / 1000;
    return true;
  }

  void received(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    connectionMade();
    // A reply is a three-digit code, then "-" on every line but the last. Anything else is
    // no reply (libcurl, too, goes on waiting for one): the step's time runs on, and the
    // attempt is retried once it is over.
    bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                 std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
    if (!coded || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) return;
    if (line.size() > 4) reading += (reading.empty() ? "" : " ") + line.substr(4);
    midReply = line.size() > 3 && line[3] == '-';
    if (midReply) return;
    Reply reply{std::stoi(line.substr(0, 3)), line.substr(0, 3) + (reading.empty() ? "" : " " + reading)};
    reading.clear();
    // During the data, the server has nothing to say until it has the end of it. (libcurl
    // may read the whole mail before the go-ahead for the data comes, so the last read
    // does not tell when the data is all sent.)
    if (step == "data") step = "end of data";
    replies[step] = reply;
    if (step == "DATA" && reply.code == 354) {
      step = "data";
      since = steadyMillis();
    }
  }

  // The data is all sent: from now on, the server's reply to its end is awaited.
  void allSent() {
    if (step != "data") return;
    step = "end of data";
    since = steadyMillis();
  }

  // Whether to go on: false once stopped, or once the step has had its time.
  bool progress(curl_off_t uploadedNow) {
    if (interrupted) {
      cutOff = "the relay stopped before the server answered";
      return false;
    }
    long long now = steadyMillis();
    // The TCP connect alone has the short smtp_connect_timeout_seconds: a server that is not
    // there is soon told from a slow one.
    if (!connectionMade()) {
      if (now - started > config.smtpConnectTimeoutSeconds * 1000LL) {
        cutOff = "no connection to the server within " + std::to_string(config.smtpConnectTimeoutSeconds) + " s";
        return false;
      }
      if (heartbeat) heartbeat();
      return true;
    }
    if (uploadedNow != uploaded) {
      uploaded = uploadedNow;
      since = now;
      if (step == "data" && static_cast<std::size_t>(uploaded) >= message.size()) allSent();
    }
    long long limit = step == "end of data" ? config.smtpDataEndTimeoutSeconds : config.smtpCommandTimeoutSeconds;
    if (now - since > limit * 1000) {
      std::string seconds = std::to_string(limit) + " s";
      if (step == "data")
        cutOff = "the server took no data for " + seconds;
      else if (midReply)
        cutOff = "the reply to " + describe(step) + " did not end within " + seconds;
      else
        cutOff = "no reply to " + describe(step) + " within " + seconds;
      return false;
    }
    if (heartbeat) heartbeat();
    return true;
  }

  static std::string describe(const std::string& step) {
    if (step == "MAIL") return "MAIL FROM";
    if (step == "RCPT") return "RCPT TO";
    if (step == "greeting") return "the greeting";
    if (step == "end of data") return "the end of the data";
    return step;
  }

  const Reply* reply(const std::string& to) const {
    auto found = replies.find(to);
    return found == replies.end() ? nullptr : &found->second;
  }
};

std::size_t readMessage(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* t = static_cast<Transaction*>(data);
  std::size_t n = std::min(size * count, t->message.size() - t->offset);
  std::memcpy(buffer, t->message.data() + t->offset, n);
  t->offset += n;
  return n;
}

int traced(CURL*, curl_infotype type, char* data, std::size_t size, void* transaction) {
  if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
  auto* t = static_cast<Transaction*>(transaction);
  std::string text(data, size);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line != "\r") {
      if (type == CURLINFO_HEADER_IN)
        t->received(line);
      else
        t->sent(line);
    }
    start = end + 1;
  }
  return 0;
}

int progressed(void* transaction, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  return static_cast<Transaction*>(transaction)->progress(uploaded) ? 0 : 1;
}

}  // namespace

DeliveryOutcome SmtpTransport::deliver(const QueuedMail& mail, const Heartbeat& heartbeat) {
  CURL* curl = curl_easy_init();
  if (!curl) return {false, "cannot start the SMTP client", false, false};
  Transaction t{curl, config_, interrupted_, heartbeat, mail.message};
  std::string from = "<" + config_.fromAddress + ">";
  std::string to = "<" + mail.recipient + ">";
  curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, config_.smtpUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
  curl_easy_setopt(curl, CURLOPT_READDATA, &t);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // The trace is read for the replies; it is never written anywhere.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, traced);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressed);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // Only backstops behind the progress callback's times. libcurl's connect time covers the
  // session's setup as well (the greeting, EHLO, STARTTLS and its handshake, EHLO again, the
  // sign-in and its challenges): it is longer than all of those steps' times together.
  long command = config_.smtpCommandTimeoutSeconds;
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, config_.smtpConnectTimeoutSeconds + 8 * command + 5);
  long longest = std::max(config_.smtpCommandTimeoutSeconds, config_.smtpDataEndTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, longest + 5);
  // One connection per mail, closed (after QUIT) within the transfer, where the progress
  // callback still bounds it.
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
  curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USE_SSL, config_.smtpRequireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY);
  if (!config_.smtpCaFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, config_.smtpCaFile.c_str());
  if (!config_.smtpUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, config_.smtpUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, config_.smtpPassword.c_str());
  }
  CURLcode result = curl_easy_perform(curl);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);

  // Only a server that takes the sender can take any mail: until then, a refusal of the
  // greeting, EHLO, TLS, the sign-in or the sender meets every mail alike.
  const auto* sender = t.reply("MAIL");
  bool reached = sender && sender->code / 100 == 2;
  auto answered = [](const std::string& step, const Transaction::Reply& reply) {
    return "SMTP: " + Transaction::describe(step) + " answered " + withoutAddresses(reply.text);
  };
  // The reply to the end of the data alone says whether the server took the mail, whatever
  // became of the connection afterwards.
  if (const auto* end = t.reply("end of data")) {
    // The log names the mail by its number; the player's address stays out of it.
    if (end->code / 100 == 2) return {true, "the SMTP server", false, true};
    return {false, answered("end of data", *end), end->code / 100 == 5, true};
  }
  for (const char* step : {"RCPT", "DATA"})
    if (const auto* reply = t.reply(step); reply && reply->code / 100 == 5)
      return {false, answered(step, *reply), true, true};
  // To be retried. A refusal of the session itself (the greeting, TLS, the sign-in, the
  // sender) is the relay's settings or the server's state, not this mail's: every mail
  // would meet it, so none is given up for it.
  for (const char* step : {"greeting", "EHLO", "HELO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA"}) {
    // libcurl says HELO only where EHLO was refused; what came after tells more.
    if (std::strcmp(step, "EHLO") == 0 && t.reply("HELO")) continue;
    if (const auto* reply = t.reply(step); reply && reply->code >= 400)
      return {false, answered(step, *reply), false, reached, !reached};
  }
  if (interrupted_ && t.cutOff.empty()) t.cutOff = "the relay stopped before the server answered";
  if (!t.cutOff.empty()) return {false, "SMTP: " + t.cutOff, false, reached};
  std::string why = result == CURLE_OK ? "the server ended the session" : (*error ? error : curl_easy_strerror(result));
  return {false, "SMTP: " + withoutAddresses(why), false, reached};
}

std::unique_ptr<Transport> makeTransport(const RelayConfig& config) {
  if (config.smtpUrl.empty()) return std::make_unique<OutboxTransport>(config.outboxDir);
  return std::make_unique<SmtpTransport>(config);
}

DeliveryWorker::DeliveryWorker(MailQueue& queue, Transport& transport, const RelayConfig& config, Log& log,
                               int batchSize)
    : queue_(queue), transport_(transport), config_(config), log_(log), batchSize_(std::max(1, batchSize)) {
  int sessions = transport_.oneByOne() ? std::max(1, config_.deliveryConnections) : 1;
  for (int i = 0; i < sessions; ++i) sessions_.push_back(std::make_unique<Session>());
}

DeliveryWorker::~DeliveryWorker() { stop(); }

void DeliveryWorker::onDelivered(std::function<void(const std::string& detail)> hook) {
  deliveredHook_ = std::move(hook);
}

void DeliveryWorker::start() {
  if (!threads_.empty()) return;
  stopping_ = false;
  nextPrune_ = 0;
  transport_.interrupt(false);
  for (auto& session : sessions_) beat(*session);
  running_ = static_cast<int>(sessions_.size());
  for (auto& session : sessions_) threads_.emplace_back([this, &session = *session] { run(session); });
}

void DeliveryWorker::wake() {
  {
    std::lock_guard lock(mutex_);
    ++woken_;
  }
  wakeup_.notify_all();
}

void DeliveryWorker::stop() {
  stopping_ = true;
  wake();
  {
    // Every session ends once its mail in flight, if any, is recorded. Those still waiting
    // for their server are cut off half a second before the deadline, which leaves the time
    // to record them.
    auto patience = std::chrono::milliseconds(std::max(0, config_.stopDeadlineSeconds * 1000 - 500));
    std::unique_lock lock(mutex_);
    if (!idle_.wait_for(lock, patience, [this] { return running_ == 0; })) {
      int cut = inFlight_;
      lock.unlock();
      log_.line("stopping: " + std::to_string(cut) + " delivery(ies) still unanswered are cut off and will be retried");
      transport_.interrupt(true);
    }
  }
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
  transport_.interrupt(false);
}

void DeliveryWorker::beat(Session& session) { session.lastBeat = steadyMillis(); }

DeliveryStats DeliveryWorker::stats() const {
  return {delivered_.load(), retries_.load(), givenUp_.load(), refused_.load()};
}

bool DeliveryWorker::alive() const {
  if (running_ != static_cast<int>(sessions_.size())) return false;
  long long now = steadyMillis();
  for (const auto& session : sessions_)
    if (now - session->lastBeat >= 10'000) return false;
  return true;
}

std::string DeliveryWorker::unreachable() const {
  std::lock_guard lock(reachMutex_);
  if (unreachableSince_ == 0) return "";
  long long seconds = (steadyMillis() - unreachableSince_) / 1000;
  if (seconds < config_.unreachableAlertSeconds) return "";
  std::string since = " for " + std::to_string(seconds) + " s (" + unreachableWhy_ + ")";
  if (unreachableRefused_) return "the SMTP server has taken no mail, refusing the relay's sessions," + since;
  return "no delivery has reached the SMTP server" + since;
}

void DeliveryWorker::noteReach(const DeliveryOutcome& outcome) {
  std::lock_guard lock(reachMutex_);
  if (outcome.reachedServer) {
    unreachableSince_ = 0;
    unreachableWhy_.clear();
    unreachableRefused_ = false;
  } else {
    if (unreachableSince_ == 0) unreachableSince_ = steadyMillis();
    unreachableWhy_ = outcome.detail;
    unreachableRefused_ = outcome.sessionRefused;
  }
}

DeliveryWorker::InFlight::InFlight(DeliveryWorker& worker) : worker_(worker) {
  std::lock_guard lock(worker_.mutex_);
  ++worker_.inFlight_;
}

DeliveryWorker::InFlight::~InFlight() {
  std::lock_guard lock(worker_.mutex_);
  --worker_.inFlight_;
}

namespace {

std::string label(const QueuedMail& mail) {
  return "delivery mail=" + std::to_string(mail.id) + " attempt=" + std::to_string(mail.attempts + 1);
}

}  // namespace

DeliveryRecord DeliveryWorker::failure(const QueuedMail& mail, const DeliveryOutcome& outcome, std::time_t now,
                                       std::string& line) {
  if (outcome.permanent) {
    line = label(mail) + " refused by the server, given up: " + outcome.detail;
    return {mail.id, DeliveryRecord::Result::Failed, 0, outcome.detail, mail.created};
  }
  std::time_t age = now - mail.created;
  if (age >= config_.deliveryLifetimeSeconds) {
    line = label(mail) + " gave up after " + std::to_string(age) + " s: " + outcome.detail;
    return {mail.id, DeliveryRecord::Result::Failed, 0, outcome.detail, mail.created};
  }
  long long wait = config_.retryFirstSeconds;
  for (int i = 0; i < mail.attempts && wait < config_.retryMaxSeconds; ++i) wait *= 2;
  wait = std::min<long long>(wait, config_.retryMaxSeconds);
  line = label(mail) + " failed, retry in " + std::to_string(wait) + " s: " + outcome.detail;
  return {mail.id, DeliveryRecord::Result::Retry, now + wait, outcome.detail, mail.created};
}

void DeliveryWorker::deliverOne(const QueuedMail& mail, std::time_t now, Session& session) {
  // In flight until its outcome is on disk (or its write has failed).
  InFlight counted(*this);
  DeliveryOutcome outcome{false, ""};
  std::time_t started = std::time(nullptr);
  try {
    outcome = transport_.deliver(mail, [this, &session] { beat(session); });
  } catch (const std::exception& e) {
    outcome = {false, std::string("delivery error: ") + e.what()};
  }
  noteReach(outcome);
  // A retry waits from the end of a slow attempt, not from its start.
  std::time_t ended = now + std::max<std::time_t>(0, std::time(nullptr) - started);
  std::string line;
  DeliveryRecord record = outcome.delivered ? DeliveryRecord{mail.id, DeliveryRecord::Result::Sent, 0, {}, mail.created}
                                            : failure(mail, outcome, ended, line);
  if (outcome.delivered) line = label(mail) + " delivered to " + outcome.detail;
  // Should this fail, the mail stays pending and is delivered again.
  std::vector<std::int64_t> gone = queue_.record({record});
  if (outcome.delivered)
    ++delivered_;
  else if (outcome.permanent)
    ++refused_;
  else if (record.result == DeliveryRecord::Result::Failed)
    ++givenUp_;
  else
    ++retries_;
  log_.line(line);
  // Erased from the queue while it was on its way: nobody is told of it.
  if (!gone.empty()) {
    if (outcome.delivered)
      log_.line("delivery mail=" + std::to_string(mail.id) + " was erased on its way: " +
                transport_.withdraw(outcome.detail));
    return;
  }
  if (outcome.delivered && deliveredHook_) deliveredHook_(outcome.detail);
}

int DeliveryWorker::deliverPending(std::time_t now) { return pass(*sessions_.front(), now, batchSize_); }

int DeliveryWorker::pass(Session& session, std::time_t now, int limit) {
  if (transport_.oneByOne()) {
    int attempted = 0;
    while (attempted < limit && !stopping_) {
      std::vector<QueuedMail> mails = queue_.claim(now, 1);
      if (mails.empty()) break;
      deliverOne(mails.front(), now, session);
      ++attempted;
    }
    return attempted;
  }

  std::vector<QueuedMail> mails = queue_.claim(now, limit);
  if (mails.empty()) return 0;
  InFlight counted(*this);
  std::vector<DeliveryOutcome> outcomes;
  try {
    outcomes = transport_.deliverMany(mails, [this, &session] {
      beat(session);
      return !stopping_.load();
    });
  } catch (...) {
    std::vector<std::int64_t> ids;
    for (const QueuedMail& mail : mails) ids.push_back(mail.id);
    queue_.release(ids);
    throw;
  }
  // The mails the batch did not get to are free for the next pass.
  std::vector<std::int64_t> untried;
  for (std::size_t i = outcomes.size(); i < mails.size(); ++i) untried.push_back(mails[i].id);
  queue_.release(untried);

  std::vector<DeliveryRecord> records;
  std::vector<std::string> lines;
  records.reserve(outcomes.size());
  lines.reserve(outcomes.size());
  long long delivered = 0, retries = 0, givenUp = 0, refused = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const QueuedMail& mail = mails[i];
    const DeliveryOutcome& outcome = outcomes[i];
    if (outcome.delivered) {
      records.push_back({mail.id, DeliveryRecord::Result::Sent, 0, {}, mail.created});
      lines.push_back(label(mail) + " delivered to " + outcome.detail);
      ++delivered;
      continue;
    }
    std::string line;
    records.push_back(failure(mail, outcome, now, line));
    lines.push_back(std::move(line));
    if (outcome.permanent)
      ++refused;
    else if (records.back().result == DeliveryRecord::Result::Failed)
      ++givenUp;
    else
      ++retries;
  }
  // Should this fail, the mails stay pending and are delivered again (the outbox rewrites
  // the same file).
  std::vector<std::int64_t> gone = queue_.record(records);
  delivered_ += delivered;
  retries_ += retries;
  givenUp_ += givenUp;
  refused_ += refused;
  for (const std::string& line : lines) log_.line(line);
  // A mail erased from the queue while it was on its way: what the transport still holds of
  // it goes too, and nobody is told of it.
  std::vector<bool> erased(outcomes.size(), false);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (std::find(gone.begin(), gone.end(), mails[i].id) == gone.end()) continue;
    erased[i] = true;
    if (!outcomes[i].delivered) continue;
    log_.line("delivery mail=" + std::to_string(mails[i].id) + " was erased on its way: " +
              transport_.withdraw(outcomes[i].detail));
  }
  if (deliveredHook_)
    for (std::size_t i = 0; i < outcomes.size(); ++i)
      if (outcomes[i].delivered && !erased[i]) deliveredHook_(outcomes[i].detail);
  return static_cast<int>(outcomes.size());
}

Pruned DeliveryWorker::prune(std::time_t now) {
  Pruned pruned = queue_.prune(now, config_.retentionHours);
  if (pruned.mails == 0 && pruned.marks == 0) return pruned;
  std::string removed;
  if (pruned.mails > 0)
    removed = std::to_string(pruned.mails) + " delivered or given-up mail(s) older than " +
              std::to_string(config_.retentionHours) + " h";
  if (pruned.marks > 0)
    removed += (removed.empty() ? "" : " and ") + std::to_string(pruned.marks) + " once-a-day mark(s) of past days";
  log_.line("queue: removed " + removed);
  // The old copies of their pages leave the write-ahead log too. Should a reader elsewhere
  // hold it, the next checkpoint does it.
  queue_.checkpoint();
  return pruned;
}

// Each session's loop. Work that is the worker's as a whole, rather than each session's,
// belongs to the first session's loop alone (&session == sessions_.front().get()).
void DeliveryWorker::run(Session& session) {
  // One mail at a time for a one-by-one transport, so that each pass starts at the time it
  // starts; a batch otherwise.
  int limit = transport_.oneByOne() ? 1 : batchSize_;
  int seen = -1;
  while (!stopping_) {
    if (&session == sessions_.front().get() && steadyMillis() >= nextPrune_) {
      try {
        prune(std::time(nullptr));
        nextPrune_ = steadyMillis() + std::chrono::milliseconds(kPruneInterval).count();
      } catch (const std::exception& e) {
        log_.line(std::string("queue: cannot remove the mails kept long enough: ") + e.what());
        nextPrune_ = steadyMillis() + 60'000;
      }
    }
    int attempted = 0;
    bool failed = false;
    try {
      attempted = pass(session, std::time(nullptr), limit);
      // With nothing left to send, an unreachable server holds nothing up.
      if (attempted == 0 && queue_.stats().pending == 0) noteReach({false, "", false, true});
    } catch (const std::exception& e) {
      log_.line(std::string("delivery error: ") + e.what());
      failed = true;
    }
    beat(session);
    // A full pass: more may be due already.
    if (attempted >= limit && !failed) continue;
    // Never longer than a second, so that alive() sees an idle session pass; after an
    // error, a second before the next try.
    auto wait = std::chrono::milliseconds(1000);
    try {
      if (auto next = queue_.nextDue(); next && !failed)
        wait = std::chrono::seconds(std::clamp<long long>(*next - std::time(nullptr), 0, 1));
    } catch (const std::exception& e) {
      log_.line(std::string("delivery error: ") + e.what());
    }
    std::unique_lock lock(mutex_);
    if (seen < 0) seen = woken_;
    wakeup_.wait_for(lock, wait, [&] { return woken_ != seen || stopping_.load(); });
    seen = woken_;
  }
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  idle_.notify_all();
}

}  // namespace relay
