#include "relay_server.hpp"

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

#include "mail_message.hpp"
#include "validation.hpp"

namespace relay {

namespace {

void answer(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& response, int status, const std::string& message) {
  answer(response, status, {{"success", false}, {"message", message}});
}

bool originAllowed(const RelayConfig& config, const std::string& origin) {
  return std::find(config.allowedOrigins.begin(), config.allowedOrigins.end(), origin) != config.allowedOrigins.end();
}

std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 200)) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return out;
}

long long secondsToNextUtcDay(std::time_t now) { return 86400 - now % 86400; }

}  // namespace

RelayServer::RelayServer(const RelayConfig& config, MailQueue& queue, Log& log, std::function<void()> onQueued)
    : config_(config),
      queue_(queue),
      log_(log),
      onQueued_(std::move(onQueued)),
      perClient_(config.clientRequestsPerMinute, std::chrono::seconds(60)),
      perRecipient_(config.recipientMailsPerHour, std::chrono::seconds(3600)) {
  server_.set_payload_max_length(config_.maxBodyBytes);
  server_.set_read_timeout(10, 0);
  server_.set_write_timeout(10, 0);

  // CORS: only the configured origins; requests without an Origin (not from a browser
  // page) pass, as CORS cannot bind them anyway.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    std::string origin = request.get_header_value("Origin");
    if (origin.empty()) return httplib::Server::HandlerResponse::Unhandled;
    if (!originAllowed(config_, origin)) {
      refuse(response, 403, "origin not allowed");
      return httplib::Server::HandlerResponse::Handled;
    }
    response.set_header("Access-Control-Allow-Origin", origin);
    // The game tells a player how long a rate limit lasts.
    response.set_header("Access-Control-Expose-Headers", "Retry-After");
    response.set_header("Vary", "Origin");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_.Options("/send-email", [](const httplib::Request&, httplib::Response& response) {
    response.status = 204;
    response.set_header("Access-Control-Allow-Methods", "POST");
    response.set_header("Access-Control-Allow-Headers", "Content-Type");
    response.set_header("Access-Control-Max-Age", "600");
  });
  server_.Post("/send-email", [this](const httplib::Request& request, httplib::Response& response) {
    handleSendEmail(request, response);
  });

  // Every other answer is JSON too, including the ones the library makes itself.
  server_.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    const char* message = response.status == 413   ? "the body is too large"
                          : response.status == 404 ? "no such path"
                          : response.status == 405 ? "method not allowed"
                                                   : "bad request";
    refuse(response, response.status, message);
  });
  server_.set_exception_handler([this](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    log_.line("internal error while answering a request");
    refuse(response, 500, "internal error");
  });
  server_.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    std::string message;
    if (response.status >= 400) {
      auto body = nlohmann::json::parse(response.body, nullptr, false);
      if (!body.is_discarded() && body.contains("message")) message = " " + body["message"].get<std::string>();
    }
    log_.line("request " + request.remote_addr + " " + request.method + " " + printable(request.path) + " " +
              std::to_string(response.status) + printable(message));
  });
}

int RelayServer::bind() {
  if (config_.port == 0) return server_.bind_to_any_port(config_.listenAddress.c_str());
  return server_.bind_to_port(config_.listenAddress.c_str(), config_.port) ? config_.port : -1;
}

void RelayServer::listen() { server_.listen_after_bind(); }

void RelayServer::stop() { server_.stop(); }

void RelayServer::handleSendEmail(const httplib::Request& request, httplib::Response& response) {
  if (long long wait = perClient_.acquire("client " + request.remote_addr)) {
    response.set_header("Retry-After", std::to_string(wait));
    return refuse(response, 429, "too many requests, try again later");
  }
  std::string type = request.get_header_value("Content-Type");
  if (type.rfind("application/json", 0) != 0) return refuse(response, 415, "the body must be application/json");

  auto parsed = parseMailRequest(request.body);
  if (auto* refusal = std::get_if<Refusal>(&parsed)) return refuse(response, refusal->status, refusal->message);
  const MailRequest& mail = std::get<MailRequest>(parsed);

  // Verification codes and the story's mails count separately, so however often a player
  // asks for a code, the mails the story sends only once still get through.
  std::string budget = mail.scenario == 1 ? "codes for " : "story mails for ";
  if (long long wait = perRecipient_.acquire(budget + mail.to)) {
    response.set_header("Retry-After", std::to_string(wait));
    return refuse(response, 429, "too many mails to this address, try again later");
  }

  std::time_t now = std::time(nullptr);
  std::string code = mail.scenario == 1 ? newVerificationCode() : "";
  ComposedMail composed = composeMail(mail, {config_.fromAddress, config_.fromName}, code, now);
  // The story's later mails go out once a day per address at most.
  bool oncePerDay = mail.scenario == 3 || mail.scenario == 4;
  EnqueueResult result;
  try {
    result = queue_.enqueue(composed.recipient, mail.scenario, composed.message, oncePerDay, now);
  } catch (const std::exception& e) {
    log_.line(std::string("queue error: ") + e.what());
    return refuse(response, 503, "the mail could not be stored, try again later");
  }
  if (result == EnqueueResult::AlreadySentToday) {
    response.set_header("Retry-After", std::to_string(secondsToNextUtcDay(now)));
    return refuse(response, 429, "this mail was already sent to this address today");
  }
  onQueued_();
  nlohmann::json body = {{"success", true}};
  if (!code.empty()) body["verificationCode"] = code;
  answer(response, 200, body);
}

}  // namespace relay
