// duskvaneos-relay: sends the game's story mails.
#include <curl/curl.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "announcer.hpp"
#include "config.hpp"
#include "delivery.hpp"
#include "erasure.hpp"
#include "log.hpp"
#include "mail_queue.hpp"
#include "private_files.hpp"
#include "relay_server.hpp"
#include "validation.hpp"

namespace {

const char* kVersion = "0.1.0";

// The exit status for a configuration the relay will not start with (EX_CONFIG), apart from
// every other failure, so that a service manager need not start it again and again.
constexpr int kRefusedConfiguration = 78;

void usage() {
  std::printf(
      "usage: duskvaneos-relay [--config FILE]\n"
      "       duskvaneos-relay [--config FILE] --erase < ADDRESS-FILE\n"
      "       duskvaneos-relay --help | --version\n\n"
      "Serves the game's page at its root for web browsers, accepts POST /send-email from it\n"
      "(and from the program's page) and delivers the story mails: over SMTP when smtp_url is\n"
      "set, otherwise as .eml files in the outbox folder, each announced on the desktop as a\n"
      "notification whose click opens it in duskvaneos-mail. Delivered and given-up mails are\n"
      "deleted retention_hours after they were asked for.\n\n"
      "--erase reads one mail address from standard input (a line; typed at a prompt on a\n"
      "terminal), removes every mail to it (however spelt) from the queue and the outbox of the\n"
      "relay with these settings, whether it runs or not, overwriting what it removes, and says\n"
      "how many it removed. Read from standard input, the address is in no process list and\n"
      "no service manager's log; --erase ADDRESS still works, but puts it there.\n\n"
      "One relay at a time uses a data folder: a second one started on it exits with status\n"
      "%d.\n\n"
      "Settings (JSON file key / environment variable, environment wins):\n%s\n"
      "Exit status: 0 when stopped by SIGTERM or SIGINT (or when --erase is done), 2 for an\n"
      "unknown option or an address that is no mail address, %d when the settings are refused\n"
      "or the data folder is in use by another relay (the log says which and why), 1 for any\n"
      "other failure.\n",
      kRefusedConfiguration, relay::configHelp().c_str(), kRefusedConfiguration);
}

// The address --erase reads from standard input: one line, surrounding white space trimmed.
// On a terminal the first line typed; otherwise everything up to the end, which must hold
// that one line and no other. Empty, with `problem` set, when there is none.
std::string addressFromInput(std::string& problem) {
  constexpr std::size_t kMost = 4096;  // far beyond any mail address (254 bytes)
  bool terminal = ::isatty(STDIN_FILENO);
  if (terminal) std::fputs("address to erase: ", stderr);
  std::string input;
  char buffer[512];
  while (input.size() <= kMost) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = std::string("cannot read the address from standard input: ") + std::strerror(errno);
      return {};
    }
    if (n == 0) break;
    input.append(buffer, static_cast<std::size_t>(n));
    if (terminal && input.find('\n') != std::string::npos) break;
  }
  if (input.size() > kMost) {
    problem = "standard input holds more than one mail address could";
    return {};
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = std::min(input.find('\n', start), input.size());
    std::string line = input.substr(start, end - start);
    std::size_t first = line.find_first_not_of(" \t\r"), last = line.find_last_not_of(" \t\r");
    if (first != std::string::npos) lines.push_back(line.substr(first, last - first + 1));
    start = end + 1;
  }
  if (lines.empty()) problem = "no address on standard input";
  if (lines.size() > 1)
    problem = "standard input holds " + std::to_string(lines.size()) + " lines: one address at a time";
  return lines.size() == 1 ? lines.front() : std::string();
}

// Removes every mail to `address` (valid, folded) from the queue and the outbox that the
// settings name, and prints how many, without the address: what it prints may end up in a
// log. A relay using them may be running meanwhile: the
// queue is shared through SQLite's locks, and the outbox's files are removed one by one.
int erase(const relay::RelayConfig& config, const std::string& address) {
  std::string key = relay::recipientKey(address);
  auto isRecipient = [&key](const std::string& recipient) { return relay::recipientKey(recipient) == key; };
  std::vector<std::string> problems;
  relay::Erased queued;
  std::string queuePath = config.dataDir + "/queue.sqlite3";
  struct stat status {};
  // No queue there: none is made just to find it empty.
  if (::stat(queuePath.c_str(), &status) == 0) {
    try {
      relay::MailQueue queue(queuePath);
      queued = queue.erase(isRecipient);
      // A running relay reads its queue now and then; its reads are short, so a checkpoint
      // that one of them kept from finishing is soon tried again with success.
      bool checkpointed = false;
      for (int attempt = 0; attempt < 10 && !(checkpointed = queue.checkpoint()); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (!checkpointed)
        problems.push_back("the old pages are still in " + queuePath +
                           "-wal until the relay's next checkpoint: the database is busy");
    } catch (const std::exception& e) {
      problems.push_back(e.what());
    }
  } else if (errno != ENOENT) {
    problems.push_back("cannot find the queue " + queuePath + ": " + std::strerror(errno));
  }
  relay::OutboxErasure outbox = relay::eraseFromOutbox(config.outboxDir, isRecipient);
  problems.insert(problems.end(), outbox.problems.begin(), outbox.problems.end());

  std::printf(
      "erased %lld mail(s) to the address (%lld in the queue, %lld in the outbox) and %lld once-a-day mark(s)\n",
      queued.mails + outbox.removed, queued.mails, outbox.removed, queued.marks);
  for (const std::string& name : outbox.linkedElsewhere)
    std::fprintf(stderr,
                 "duskvaneos-relay: %s had another name (a hard link): only its name in the outbox is removed, "
                 "its bytes stay under the other\n",
                 name.c_str());
  for (const std::string& problem : problems) std::fprintf(stderr, "duskvaneos-relay: %s\n", problem.c_str());
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever the relay makes is its user's alone (the files hold players' addresses and
  // mails), whatever umask it was started with.
  ::umask(077);
  std::string configFile;
  std::optional<std::string> eraseAddress;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    }
    if (arg == "--version") {
      std::printf("duskvaneos-relay %s\n", kVersion);
      return 0;
    }
    if (arg == "--config" && i + 1 < argc) {
      configFile = argv[++i];
      continue;
    }
    if (arg == "--erase") {
      // The address follows on standard input; an argument after it that is no option is the
      // address itself (the older form).
      if (i + 1 < argc && argv[i + 1][0] != '-')
        eraseAddress = argv[++i];
      else
        eraseAddress.emplace();
      continue;
    }
    std::fprintf(stderr, "duskvaneos-relay: unknown option %s (see --help)\n", arg.c_str());
    return 2;
  }

  if (eraseAddress && eraseAddress->empty()) {
    std::string problem;
    *eraseAddress = addressFromInput(problem);
    if (!problem.empty()) {
      std::fprintf(stderr, "duskvaneos-relay: --erase: %s; nothing was erased\n", problem.c_str());
      return 2;
    }
  }
  // An address that names no mailbox matches nothing: refused before anything is opened. It
  // is not repeated: the message may end up in a log.
  if (eraseAddress && !relay::foldedAddress(*eraseAddress)) {
    std::fprintf(stderr, "duskvaneos-relay: --erase: that is not a mail address; nothing was erased\n");
    return 2;
  }

  relay::Log log;
  relay::RelayConfig config;
  try {
    config = relay::loadConfig(configFile);
  } catch (const std::exception& e) {
    log.line(std::string("duskvaneos-relay: ") + (eraseAddress ? "not erasing: " : "not starting: ") + e.what());
    return kRefusedConfiguration;
  }
  if (eraseAddress) return erase(config, *eraseAddress);
  rlimit openFiles{};
  if (getrlimit(RLIMIT_NOFILE, &openFiles) == 0 && openFiles.rlim_cur != RLIM_INFINITY)
    if (std::string problem = relay::descriptorLimitProblem(config, openFiles.rlim_cur); !problem.empty()) {
      log.line("duskvaneos-relay: not starting: " + problem);
      return kRefusedConfiguration;
    }
  if (std::string problem = relay::publicOutboxProblem(config); !problem.empty()) {
    log.line("duskvaneos-relay: not starting: " + problem);
    return kRefusedConfiguration;
  }
  try {
    std::filesystem::create_directories(config.dataDir);
    // One relay per data folder: two would deliver each mail twice, each counting only its
    // own for /metrics. The lock is the kernel's, on the folder itself, so it is gone with the
    // process however it ends; not inherited by what the relay starts (O_CLOEXEC); and taken
    // before anything in the folder is touched. --erase takes none: it runs beside the relay.
    int dataLock = ::open(config.dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dataLock < 0)
      throw std::runtime_error("cannot open the data folder " + config.dataDir + ": " + std::strerror(errno));
    if (::flock(dataLock, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK)
        throw std::runtime_error("cannot lock the data folder " + config.dataDir + ": " + std::strerror(errno));
      log.line("duskvaneos-relay: not starting: another relay is running on the data folder " + config.dataDir +
               " (it holds the folder's lock). Stop it first, or give this one a data_dir "
               "(DUSKVANE_RELAY_DATA_DIR) of its own.");
      return kRefusedConfiguration;
    }

    // SIGTERM and SIGINT are taken by one thread that stops the server; queued mail is
    // already on disk and resumes on the next start.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // Made by an older version, they may still be open to others. Before the queue is opened:
    // closing a descriptor of its database would drop the locks SQLite holds on it.
    for (const std::string& problem : relay::makeRelayFilesPrivate(config)) log.line(problem);
    // Files a kill or a crash left half-written: their mails wait in the queue and are written
    // afresh, and until then the files would keep an address that --erase would have to find.
    // No other relay writes here now: the lock is this one's.
    relay::OutboxErasure interrupted = relay::removeInterruptedMails(config.outboxDir);
    if (interrupted.removed > 0)
      log.line("outbox: removed " + std::to_string(interrupted.removed) + " mail file(s) left half-written");
    for (const std::string& problem : interrupted.problems) log.line("outbox: " + problem);
    relay::MailQueue queue(config.dataDir + "/queue.sqlite3");
    auto transport = relay::makeTransport(config);
    // Made before the worker and gone after it: the worker hands it every mail it writes.
    std::unique_ptr<relay::MailAnnouncer> announcer = relay::makeMailAnnouncer(config, log);
    relay::DeliveryWorker worker(queue, *transport, config, log);
    if (announcer) worker.onDelivered([&announcer](const std::string& path) { announcer->announce(path); });
    relay::RelayServer server(config, queue, log, [&worker] { worker.wake(); });
    server.watchWorker({[&worker] { return worker.alive(); },
                        [&worker] {
                          relay::DeliveryStats stats = worker.stats();
                          return relay::DeliveryCounts{stats.delivered, stats.retries, stats.givenUp, stats.refused};
                        }});
    server.watchReach([&worker] { return worker.unreachable(); });
    // The outbox is a store of this relay; an SMTP server's failures are the server's own.
    if (auto* outbox = dynamic_cast<relay::OutboxTransport*>(transport.get()))
      server.watchStore(outbox->storage(), [outbox] { return outbox->probe(); });
    // A full or read-only disk is reported (and logged) from the start. The relay starts
    // anyway: it still delivers the mails it holds.
    server.probeStores();
    int port = server.bind();
    if (port < 0) {
      log.line("cannot listen on " + config.listenAddress + ":" + std::to_string(config.port));
      return 1;
    }
    // An IPv6 address goes in brackets in a URL.
    std::string host = config.listenAddress.find(':') == std::string::npos ? config.listenAddress
                                                                           : "[" + config.listenAddress + "]";
    std::string url = "http://" + host + ":" + std::to_string(port);
    log.line("listening on " + url +
             (config.servePage ? ", serving the game's page at " + url + "/"
                               : ", not serving the game's page (serve_page is 0)") +
             ", delivering " + (config.smtpUrl.empty() ? "to the outbox " + config.outboxDir : "over SMTP") +
             (announcer ? ", announcing each mail on the desktop" : ""));

    std::thread signalThread([&] {
      int received = 0;
      sigwait(&stopSignals, &received);
      log.line(std::string("stopping on ") + (received == SIGTERM ? "SIGTERM" : "SIGINT"));
      server.stop();
    });
    worker.start();
    server.listen();
    worker.stop();
    // listen() also returns on its own failures; let the signal thread end either way.
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    log.line("stopped; " + std::to_string(queue.count("pending")) + " mail(s) wait in the queue");
    curl_global_cleanup();
  } catch (const std::exception& e) {
    log.line(std::string("duskvaneos-relay: ") + e.what());
    return 1;
  }
  return 0;
}
