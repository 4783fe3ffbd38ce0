// How long the delivery worker takes to empty a queue of N mails into the outbox.
//   drain N WORK_DIR
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "delivery.hpp"

// Seeds a fresh queue database with N mails through raw SQLite, then times a delivery worker from
// its start until no mail is pending. The mails are in place before the queue and worker that are
// timed get built, so seeding stays out of the figure. The exit status comes from counting the
// .eml files written, not from the queue's own count.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: drain N WORK_DIR\n");
    return 2;
  }
  int n = std::stoi(argv[1]);
  std::filesystem::path work = argv[2];
  // Whatever WORK_DIR held is deleted, here and again at the end: mails or files left from an
  // earlier run would upset the counts.
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  std::string db = (work / "queue.sqlite3").string();
  std::string message(900, 'x');
  message = "Subject: bench\r\n\r\n" + message + "\r\n";
  std::time_t now = std::time(nullptr);
  {
    relay::MailQueue schema(db);  // creates the tables
  }
  {
    // Seeded in one transaction, the same way whatever the queue's own API.
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    // Without the transaction each insert would be a commit of its own, which makes seeding a
    // large N slow.
    sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle,
                       "INSERT INTO mails(recipient, scenario, message, created, next_attempt) VALUES (?, 2, ?, ?, ?)",
                       -1, &insert, nullptr);
    for (int i = 0; i < n; ++i) {
      std::string to = "player" + std::to_string(i) + "@example.org";
      // SQLite copies the address, which dies with this pass of the loop; the message outlives the
      // statement and is bound without a copy.
      sqlite3_bind_text(insert, 1, to.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, message.data(), static_cast<int>(message.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, now);
      sqlite3_bind_int64(insert, 4, now);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    // sqlite3_close refuses a connection that still has an unfinalized statement.
    sqlite3_finalize(insert);
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  }

  relay::RelayConfig config;
  config.outboxDir = (work / "outbox").string();
  relay::MailQueue queue(db);
  relay::OutboxTransport outbox(config.outboxDir);
  relay::Log log;
  std::fflush(stderr);
  // The worker logs a line per mail; the benchmark keeps only its own output.
  std::freopen("/dev/null", "w", stderr);
  relay::DeliveryWorker worker(queue, outbox, config, log);
  auto start = std::chrono::steady_clock::now();
  worker.start();
  worker.wake();
  while (queue.count("pending") > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait polls every 5 ms, so short runs read slightly long.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  worker.stop();
  long files = 0;
  for (auto& entry : std::filesystem::directory_iterator(config.outboxDir))
    if (entry.path().extension() == ".eml") ++files;
  std::printf("%d mails drained in %.2f s (%.0f mails/s), %ld files in the outbox, %d sent\n", n, seconds,
              n / seconds, files, queue.count("sent"));
  std::filesystem::remove_all(work);
  return files == n ? 0 : 1;
}
