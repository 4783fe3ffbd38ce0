// Delivering queued mail: over SMTP when a server is configured, otherwise into an outbox
// folder as .eml files. A worker thread retries failures with growing waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config.hpp"
#include "log.hpp"
#include "mail_queue.hpp"

namespace relay {

struct DeliveryOutcome {
  bool delivered;
  std::string detail;  // where it went, or why it failed
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual DeliveryOutcome deliver(const QueuedMail& mail) = 0;
};

// Writes each mail to <outbox>/<id>.eml, atomically.
class OutboxTransport : public Transport {
 public:
  explicit OutboxTransport(std::string folder);
  DeliveryOutcome deliver(const QueuedMail& mail) override;

 private:
  std::string folder_;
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

// Takes due mails from the queue and hands them to the transport until stopped.
class DeliveryWorker {
 public:
  DeliveryWorker(MailQueue& queue, Transport& transport, const RelayConfig& config, Log& log);
  ~DeliveryWorker();
  void start();
  void wake();  // a new mail is queued
  void stop();  // finishes the attempt in progress, then returns

  // One pass over the due mails; returns how many were attempted.
  int deliverPending(std::time_t now);

 private:
  void run();
  MailQueue& queue_;
  Transport& transport_;
  const RelayConfig& config_;
  Log& log_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool woken_ = false;
  std::atomic<bool> stopping_{false};
};

}  // namespace relay
