#include "delivery.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "erasure.hpp"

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
    // The player's address and mail: for the relay's user alone, whatever the umask.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // One left behind by an older version may be open to others.
    if (fd >= 0) ::fchmod(fd, 0600);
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

DeliveryWorker::DeliveryWorker(MailQueue& queue, Transport& transport, const RelayConfig& config, Log& log,
                               int batchSize)
    : queue_(queue), transport_(transport), config_(config), log_(log), batchSize_(std::max(1, batchSize)) {}

DeliveryWorker::~DeliveryWorker() { stop(); }

void DeliveryWorker::onDelivered(std::function<void(const std::string& detail)> hook) {
  deliveredHook_ = std::move(hook);
}

void DeliveryWorker::start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  nextPrune_ = 0;
  beat();
  running_ = true;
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

namespace {

long long steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void DeliveryWorker::beat() { lastBeat_ = steadyMillis(); }

DeliveryStats DeliveryWorker::stats() const { return {delivered_.load(), retries_.load(), givenUp_.load()}; }

bool DeliveryWorker::alive() const { return running_ && steadyMillis() - lastBeat_ < 10'000; }

int DeliveryWorker::deliverPending(std::time_t now) {
  std::vector<QueuedMail> mails = queue_.due(now, batchSize_);
  if (mails.empty()) return 0;
  std::vector<DeliveryOutcome> outcomes = transport_.deliverMany(mails, [this] {
    beat();
    return !stopping_.load();
  });

  std::vector<DeliveryRecord> records;
  std::vector<std::string> lines;
  records.reserve(outcomes.size());
  lines.reserve(outcomes.size());
  long long delivered = 0, retries = 0, givenUp = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const QueuedMail& mail = mails[i];
    const DeliveryOutcome& outcome = outcomes[i];
    std::string label = "delivery mail=" + std::to_string(mail.id) + " attempt=" + std::to_string(mail.attempts + 1);
    if (outcome.delivered) {
      records.push_back({mail.id, DeliveryRecord::Result::Sent, 0, {}, mail.created});
      lines.push_back(label + " delivered to " + outcome.detail);
      ++delivered;
      continue;
    }
    std::time_t age = now - mail.created;
    if (age >= config_.deliveryLifetimeSeconds) {
      records.push_back({mail.id, DeliveryRecord::Result::Failed, 0, outcome.detail, mail.created});
      lines.push_back(label + " gave up after " + std::to_string(age) + " s: " + outcome.detail);
      ++givenUp;
      continue;
    }
    long long wait = config_.retryFirstSeconds;
    for (int i = 0; i < mail.attempts && wait < config_.retryMaxSeconds; ++i) wait *= 2;
    wait = std::min<long long>(wait, config_.retryMaxSeconds);
    records.push_back({mail.id, DeliveryRecord::Result::Retry, now + wait, outcome.detail, mail.created});
    lines.push_back(label + " failed, retry in " + std::to_string(wait) + " s: " + outcome.detail);
    ++retries;
  }
  // Should this fail, the mails stay pending and are delivered again (the outbox rewrites
  // the same file).
  std::vector<std::int64_t> gone = queue_.record(records);
  delivered_ += delivered;
  retries_ += retries;
  givenUp_ += givenUp;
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

void DeliveryWorker::run() {
  while (!stopping_) {
    if (steadyMillis() >= nextPrune_) {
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
      attempted = deliverPending(std::time(nullptr));
    } catch (const std::exception& e) {
      log_.line(std::string("delivery error: ") + e.what());
      failed = true;
    }
    beat();
    // A full batch: more may be due already.
    if (attempted >= batchSize_ && !failed) continue;
    // Never longer than a second, so that alive() sees an idle worker pass; after an error,
    // a second before the next try.
    auto wait = std::chrono::milliseconds(1000);
    try {
      if (auto next = queue_.nextDue(); next && !failed)
        wait = std::chrono::seconds(std::clamp<long long>(*next - std::time(nullptr), 0, 1));
    } catch (const std::exception& e) {
      log_.line(std::string("delivery error: ") + e.what());
    }
    std::unique_lock lock(mutex_);
    wakeup_.wait_for(lock, wait, [this] { return woken_ || stopping_.load(); });
    woken_ = false;
  }
  running_ = false;
}

}  // namespace relay
