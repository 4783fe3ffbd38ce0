#include "delivery.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace relay {

OutboxTransport::OutboxTransport(std::string folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

DeliveryOutcome OutboxTransport::deliver(const QueuedMail& mail) {
  // The queue's time and number name the file: the files sort by time, and a queue started
  // afresh beside an old outbox never writes over the mails already there.
  std::tm utc{};
  gmtime_r(&mail.created, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string path = folder_ + "/" + stamp + "-" + std::to_string(mail.id) + ".eml";
  std::string temporary = path + ".part";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {false, "cannot write " + temporary + ": " + std::strerror(errno)};
  std::size_t written = 0;
  while (written < mail.message.size()) {
    ssize_t n = ::write(fd, mail.message.data() + written, mail.message.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return {false, "cannot write " + temporary + ": " + std::strerror(errno)};
    }
    written += static_cast<std::size_t>(n);
  }
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || std::rename(temporary.c_str(), path.c_str()) != 0)
    return {false, "cannot store " + path + ": " + std::strerror(errno)};
  return {true, path};
}

SmtpTransport::SmtpTransport(const RelayConfig& config) : config_(config) {}

namespace {

struct Upload {
  const std::string* text;
  std::size_t offset = 0;
};

std::size_t readMessage(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* upload = static_cast<Upload*>(data);
  std::size_t room = size * count;
  std::size_t left = upload->text->size() - upload->offset;
  std::size_t n = std::min(room, left);
  std::memcpy(buffer, upload->text->data() + upload->offset, n);
  upload->offset += n;
  return n;
}

}  // namespace

DeliveryOutcome SmtpTransport::deliver(const QueuedMail& mail) {
  CURL* curl = curl_easy_init();
  if (!curl) return {false, "cannot start the SMTP client"};
  Upload upload{&mail.message};
  std::string from = "<" + config_.fromAddress + ">";
  std::string to = "<" + mail.recipient + ">";
  curl_slist* recipients = curl_slist_append(nullptr, to.c_str());
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, config_.smtpUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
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
  if (result != CURLE_OK) return {false, std::string("SMTP: ") + (*error ? error : curl_easy_strerror(result))};
  // The log names the mail by its number; the player's address stays out of it.
  return {true, "the SMTP server"};
}

std::unique_ptr<Transport> makeTransport(const RelayConfig& config) {
  if (config.smtpUrl.empty()) return std::make_unique<OutboxTransport>(config.outboxDir);
  return std::make_unique<SmtpTransport>(config);
}

DeliveryWorker::DeliveryWorker(MailQueue& queue, Transport& transport, const RelayConfig& config, Log& log)
    : queue_(queue), transport_(transport), config_(config), log_(log) {}

DeliveryWorker::~DeliveryWorker() { stop(); }

void DeliveryWorker::start() {
  thread_ = std::thread([this] { run(); });
}

void DeliveryWorker::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wakeup_.notify_one();
}

void DeliveryWorker::stop() {
  stopping_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
}

int DeliveryWorker::deliverPending(std::time_t now) {
  int attempted = 0;
  for (const QueuedMail& mail : queue_.due(now)) {
    if (stopping_) break;
    ++attempted;
    DeliveryOutcome outcome = transport_.deliver(mail);
    std::string label = "delivery mail=" + std::to_string(mail.id) + " attempt=" + std::to_string(mail.attempts + 1);
    if (outcome.delivered) {
      queue_.markSent(mail.id);
      log_.line(label + " delivered to " + outcome.detail);
      continue;
    }
    std::time_t age = now - mail.created;
    if (age >= config_.deliveryLifetimeSeconds) {
      queue_.markFailed(mail.id, outcome.detail);
      log_.line(label + " gave up after " + std::to_string(age) + " s: " + outcome.detail);
      continue;
    }
    long long wait = config_.retryFirstSeconds;
    for (int i = 0; i < mail.attempts && wait < config_.retryMaxSeconds; ++i) wait *= 2;
    wait = std::min<long long>(wait, config_.retryMaxSeconds);
    queue_.markRetry(mail.id, now + wait, outcome.detail);
    log_.line(label + " failed, retry in " + std::to_string(wait) + " s: " + outcome.detail);
  }
  return attempted;
}

void DeliveryWorker::run() {
  while (!stopping_) {
    try {
      deliverPending(std::time(nullptr));
    } catch (const std::exception& e) {
      log_.line(std::string("delivery error: ") + e.what());
    }
    std::unique_lock lock(mutex_);
    auto next = queue_.nextDue();
    auto wait = std::chrono::seconds(1);
    if (next) wait = std::chrono::seconds(std::clamp<long long>(*next - std::time(nullptr), 0, 1));
    wakeup_.wait_for(lock, wait, [this] { return woken_ || stopping_.load(); });
    woken_ = false;
  }
}

}  // namespace relay
