// Delivering queued mail: over SMTP when a server is configured, otherwise into an outbox
// folder as .eml files. A worker thread retries failures with growing waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "config.hpp"
#include "log.hpp"
#include "mail_queue.hpp"
#include "storage_health.hpp"

namespace relay {

struct DeliveryOutcome {
  bool delivered;
  std::string detail;  // where it went, or why it failed
  // The server refused the mail for good (a 5yz reply to it): it is not tried again.
  bool permanent = false;
  // The attempt got as far as offering a mail (for SMTP, the server took the sender: a 2yz
  // to MAIL FROM): false when the server could not be reached, when it refused the session,
  // or when the TLS or the sign-in failed.
  bool reachedServer = true;
  // The server itself answered no (4yz or 5yz) to the session before any mail: to the
  // greeting, EHLO, STARTTLS, the sign-in or MAIL FROM.
  bool sessionRefused = false;
};

// Called by a transport while a delivery goes on and is within its timeouts (for SMTP, at
// least once a second).
using Heartbeat = std::function<void()>;

class Transport {
 public:
  virtual ~Transport() = default;
  // A mail counts as delivered only once it is safely handed over (on disk, or accepted by
  // the server).
  virtual DeliveryOutcome deliver(const QueuedMail& mail) = 0;
  virtual DeliveryOutcome deliver(const QueuedMail& mail, const Heartbeat&) { return deliver(mail); }
  // Whether each mail is handed over on its own, over sessions that may run side by side
  // (then the worker records each outcome as it comes), rather than in batches with
  // deliverMany.
  virtual bool oneByOne() const { return false; }
  // Ends every delivery in flight at once, as failed (true), or lets deliveries run (false).
  virtual void interrupt(bool) {}
  // Delivers the mails in order, one outcome each, asking `keepGoing` before each mail and
  // stopping when it says no: the outcomes then cover only the mails before that point.
  virtual std::vector<DeliveryOutcome> deliverMany(const std::vector<QueuedMail>& mails,
                                                   const std::function<bool()>& keepGoing);
  // Takes back what it still holds of a delivered mail (`detail` as deliver() gave it) that
  // was erased meanwhile; says what became of it, for the log.
  virtual std::string withdraw(const std::string& detail);
};

// Writes each mail to <outbox>/<time>-<id>.eml, atomically.
class OutboxTransport : public Transport {
 public:
  explicit OutboxTransport(std::string folder);
  DeliveryOutcome deliver(const QueuedMail& mail) override;
  // Writes the whole batch, then makes it durable at once: every file's data, the renames,
  // and the folder, before any of them counts as delivered.
  std::vector<DeliveryOutcome> deliverMany(const std::vector<QueuedMail>& mails,
                                           const std::function<bool()>& keepGoing) override;
  // Overwrites the mail's file and removes it.
  std::string withdraw(const std::string& path) override;

  // Whether the outbox can store mails: a batch that fails for want of space, for a
  // read-only folder or an I/O error (or cannot use the folder at all) sets the fault; a
  // batch that stores a file clears it. A file that is merely in the way does not count.
  StorageHealth& storage() { return storage_; }
  // Writes a file of its own (nameless where the file system allows, never one already
  // there) of kProbeBytes, syncs and drops it: true when a mail-sized file fits.
  bool probe();

 private:
  std::string pathFor(const QueuedMail& mail) const;
  std::string folder_;
  StorageHealth storage_{"outbox"};
};

// Sends over SMTP with libcurl: STARTTLS or implicit TLS and authentication as configured,
// one connection per mail, safe to use from several threads at once. The server's replies
// decide: 2yz to the end of the data is delivered; 5yz to RCPT TO, DATA or the end of the
// data is a permanent refusal (its text, without addresses, is the detail); anything else
// (4yz, an unreadable reply, no reply in time, a lost connection) is to be retried. The TCP
// connect has smtp_connect_timeout_seconds; the greeting and every reply (from the command,
// however many lines it comes in) have smtp_command_timeout_seconds each, the reply to the
// end of the data smtp_data_end_timeout_seconds; nothing bounds the transaction as a whole.
class SmtpTransport : public Transport {
 public:
  explicit SmtpTransport(const RelayConfig& config);
  DeliveryOutcome deliver(const QueuedMail& mail) override { return deliver(mail, Heartbeat()); }
  DeliveryOutcome deliver(const QueuedMail& mail, const Heartbeat& heartbeat) override;
  bool oneByOne() const override { return true; }
  // Cutting off also shuts the connections down, so that libcurl, which looks at the cut
  // only once a second in some waits, gives up at once.
  void interrupt(bool on) override;

 private:
  static curl_socket_t openSocket(void* transport, curlsocktype purpose, curl_sockaddr* address);
  static int closeSocket(void* transport, curl_socket_t socket);
  const RelayConfig& config_;
  std::atomic<bool> interrupted_{false};
  std::mutex socketsMutex_;
  std::set<curl_socket_t> sockets_;  // the connections open now
};

// A server's reply made fit for the log and the queue: one line, printable, at most a few
// hundred characters, every mail address in it replaced by "<address>".
std::string withoutAddresses(const std::string& text);

std::unique_ptr<Transport> makeTransport(const RelayConfig& config);

// Counted since the worker was made.
struct DeliveryStats {
  long long delivered = 0;
  long long retries = 0;  // failed attempts with another one scheduled
  long long givenUp = 0;  // after their lifetime
  long long refused = 0;  // refused for good by the server, given up at once
};

// Takes due mails from the queue and hands them to the transport until stopped. A transport
// that hands mails over one by one gets delivery_connections sessions side by side, each
// taking one mail at a time and recording its outcome in a transaction of its own as soon as
// it is known, so a crash sends again at most the mails in flight. Other transports (the
// outbox) get one session delivering in batches, each batch's outcomes recorded in one
// transaction after its deliveries are done. At its start and then every hour the first
// session deletes the mails kept long enough (retention_hours).
class DeliveryWorker {
 public:
  static constexpr int kDefaultBatch = 256;
  static constexpr std::chrono::hours kPruneInterval{1};
  DeliveryWorker(MailQueue& queue, Transport& transport, const RelayConfig& config, Log& log,
                 int batchSize = kDefaultBatch);
  ~DeliveryWorker();
  // Called on a session's thread with each delivered mail's detail (the outbox file, or
  // the server), once its outcome is recorded; sessions side by side may call it at once
  // (the outbox has one). Set before start(); it must not block.
  void onDelivered(std::function<void(const std::string& detail)> hook);
  void start();
  void wake();  // a new mail is queued
  // Starts no more deliveries and lets those in flight finish until just before
  // stop_deadline_seconds; then cuts them off (to be retried) and returns.
  void stop();

  // One batch of the due mails (delivered one after another by a one-by-one transport);
  // returns how many were attempted.
  int deliverPending(std::time_t now);
  // Deletes what the queue keeps no longer at `now` and logs how much it was.
  Pruned prune(std::time_t now);

  DeliveryStats stats() const;
  // Every session runs and has shown progress (a pass, a mail attempted, or a server
  // answering in time) in the last 10 s. An idle session still passes once a second.
  bool alive() const;
  // Why delivery cannot go on although the worker runs, or "": mails are being tried but
  // none has reached the SMTP server (had its sender taken) for longer than
  // unreachable_alert_seconds. It says whether the server refused the last session, and
  // with what words (without addresses), or what else kept it from the server.
  std::string unreachable() const;

 private:
  long long nextPrune_ = 0;  // steady clock, milliseconds; the first session's thread alone
  struct Session {
    std::atomic<long long> lastBeat{0};  // steady clock, milliseconds
  };
  // Counts a delivery (or a batch) in flight for as long as it lives.
  class InFlight {
   public:
    explicit InFlight(DeliveryWorker& worker);
    ~InFlight();

   private:
    DeliveryWorker& worker_;
  };
  void run(Session& session);
  // Up to `limit` due mails on `session`; how many were attempted.
  int pass(Session& session, std::time_t now, int limit);
  void beat(Session& session);
  // Delivers one held mail and records its outcome at once.
  void deliverOne(const QueuedMail& mail, std::time_t now, Session& session);
  // The record of a failed attempt and its log line.
  DeliveryRecord failure(const QueuedMail& mail, const DeliveryOutcome& outcome, std::time_t now, std::string& line);
  void noteReach(const DeliveryOutcome& outcome);
  MailQueue& queue_;
  Transport& transport_;
  const RelayConfig& config_;
  Log& log_;
  int batchSize_;
  std::function<void(const std::string&)> deliveredHook_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::condition_variable idle_;  // a session has ended
  int inFlight_ = 0;              // deliveries under way, under mutex_
  int woken_ = 0;                 // wake-ups so far (each session notes the last it saw), under mutex_
  std::atomic<bool> stopping_{false};
  std::atomic<int> running_{0};  // sessions, changed under mutex_
  std::atomic<long long> delivered_{0};
  std::atomic<long long> retries_{0};
  std::atomic<long long> givenUp_{0};
  std::atomic<long long> refused_{0};
  // Since when no attempt has reached the server (steady milliseconds, 0: the last did),
  // and why the last one did not; under reachMutex_.
  mutable std::mutex reachMutex_;
  long long unreachableSince_ = 0;
  std::string unreachableWhy_;
  bool unreachableRefused_ = false;  // the server refused the last session
};

}  // namespace relay
