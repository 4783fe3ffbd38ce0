// Delivering queued mail: over SMTP when a server is configured, otherwise into an outbox
// folder as .eml files. A worker thread retries failures with growing waits.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.hpp"
#include "log.hpp"
#include "mail_queue.hpp"
#include "storage_health.hpp"

namespace relay {

struct DeliveryOutcome {
  bool delivered;
  std::string detail;  // where it went, or why it failed
};

class Transport {
 public:
  virtual ~Transport() = default;
  // A mail counts as delivered only once it is safely handed over (on disk, or accepted by
  // the server).
  virtual DeliveryOutcome deliver(const QueuedMail& mail) = 0;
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

// Sends over SMTP with libcurl: STARTTLS or implicit TLS and authentication as configured.
class SmtpTransport : public Transport {
 public:
  explicit SmtpTransport(const RelayConfig& config);
  DeliveryOutcome deliver(const QueuedMail& mail) override;

 private:
  const RelayConfig& config_;
};

std::unique_ptr<Transport> makeTransport(const RelayConfig& config);

// Counted since the worker was made.
struct DeliveryStats {
  long long delivered = 0;
  long long retries = 0;  // failed attempts with another one scheduled
  long long givenUp = 0;
};

// Takes due mails from the queue in batches and hands them to the transport until stopped.
// Each batch's outcomes are recorded in one transaction, after its deliveries are done. At
// its start and then every hour it deletes the mails kept long enough (retention_hours).
class DeliveryWorker {
 public:
  static constexpr int kDefaultBatch = 256;
  static constexpr std::chrono::hours kPruneInterval{1};
  DeliveryWorker(MailQueue& queue, Transport& transport, const RelayConfig& config, Log& log,
                 int batchSize = kDefaultBatch);
  ~DeliveryWorker();
  // Called on the worker's thread with each delivered mail's detail (the outbox file, or
  // the server), once the batch is recorded. Set before start(); it must not block.
  void onDelivered(std::function<void(const std::string& detail)> hook);
  void start();
  void wake();  // a new mail is queued
  void stop();  // finishes the attempt in progress, then returns

  // One batch of the due mails; returns how many were attempted.
  int deliverPending(std::time_t now);
  // Deletes what the queue keeps no longer at `now` and logs how much it was.
  Pruned prune(std::time_t now);

  DeliveryStats stats() const;
  // The thread runs and has shown progress (a pass, or a mail attempted) in the last 10 s.
  // An idle worker still passes once a second.
  bool alive() const;

 private:
  void run();
  void beat();
  long long nextPrune_ = 0;  // steady clock, milliseconds; the worker's thread alone
  MailQueue& queue_;
  Transport& transport_;
  const RelayConfig& config_;
  Log& log_;
  int batchSize_;
  std::function<void(const std::string&)> deliveredHook_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool woken_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
  std::atomic<long long> lastBeat_{0};  // steady clock, milliseconds
  std::atomic<long long> delivered_{0};
  std::atomic<long long> retries_{0};
  std::atomic<long long> givenUp_{0};
};

}  // namespace relay
