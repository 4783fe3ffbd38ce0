// duskvaneos-relay: sends the game's story mails.
#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "announcer.hpp"
#include "config.hpp"
#include "delivery.hpp"
#include "log.hpp"
#include "mail_queue.hpp"
#include "relay_server.hpp"

namespace {

const char* kVersion = "0.1.0";

// The exit status for a configuration the relay will not start with (EX_CONFIG), apart from
// every other failure, so that a service manager need not start it again and again.
constexpr int kRefusedConfiguration = 78;

void usage() {
  std::printf(
      "usage: duskvaneos-relay [--config FILE]\n"
      "       duskvaneos-relay --help | --version\n\n"
      "Serves the game's page at its root for web browsers, accepts POST /send-email from it\n"
      "(and from the program's page) and delivers the story mails: over SMTP when smtp_url is\n"
      "set, otherwise as .eml files in the outbox folder, each announced on the desktop as a\n"
      "notification whose click opens it in duskvaneos-mail.\n\n"
      "Settings (JSON file key / environment variable, environment wins):\n%s\n"
      "Exit status: 0 when stopped by SIGTERM or SIGINT, 2 for an unknown option, %d when the\n"
      "settings are refused (the log says which and why), 1 for any other failure.\n",
      relay::configHelp().c_str(), kRefusedConfiguration);
}

}  // namespace

int main(int argc, char** argv) {
  std::string configFile;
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
    std::fprintf(stderr, "duskvaneos-relay: unknown option %s (see --help)\n", arg.c_str());
    return 2;
  }

  relay::Log log;
  relay::RelayConfig config;
  try {
    config = relay::loadConfig(configFile);
  } catch (const std::exception& e) {
    log.line(std::string("duskvaneos-relay: not starting: ") + e.what());
    return kRefusedConfiguration;
  }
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

    // SIGTERM and SIGINT are taken by one thread that stops the server; queued mail is
    // already on disk and resumes on the next start.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);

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
    log.line("listening on http://" + config.listenAddress + ":" + std::to_string(port) + ", delivering " +
             (config.smtpUrl.empty() ? "to the outbox " + config.outboxDir : "over SMTP") +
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
