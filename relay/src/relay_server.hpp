// The HTTP side: POST /send-email with CORS for the game's page, validation, limits, and
// the queue behind it.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "config.hpp"
#include "log.hpp"
#include "mail_queue.hpp"
#include "rate_limiter.hpp"

namespace relay {

class RelayServer {
 public:
  // `onQueued` runs after a mail is stored (it wakes the delivery worker).
  RelayServer(const RelayConfig& config, MailQueue& queue, Log& log, std::function<void()> onQueued);

  // Binds the configured address and port (0 picks a free one); returns the port, or -1.
  int bind();
  // Serves until stop() is called.
  void listen();
  void stop();

 private:
  void handleSendEmail(const httplib::Request& request, httplib::Response& response);
  const RelayConfig& config_;
  MailQueue& queue_;
  Log& log_;
  std::function<void()> onQueued_;
  RateLimiter perClient_;
  RateLimiter perRecipient_;
  httplib::Server server_;
};

}  // namespace relay
