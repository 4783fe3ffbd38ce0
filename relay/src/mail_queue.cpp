#include "mail_queue.hpp"

#include <stdexcept>

namespace relay {

namespace {

// One use of a kept statement: bound, stepped, then reset and cleared for the next use.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // The text is bound without a copy: it must outlive the step.
  Statement& bind(int index, const std::string& value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    return *this;
  }
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("queue: ") + sqlite3_errmsg(db_));
  }
  // Runs a statement that returns no rows, ready for the next binding.
  void run() {
    step();
    sqlite3_reset(stmt_);
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) {
    auto* data = reinterpret_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  bool isNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

std::int64_t utcDay(std::time_t now) { return static_cast<std::int64_t>(now) / 86400; }

const char* const kMarkOncePerDay = "INSERT OR IGNORE INTO once_per_day(recipient, scenario, day) VALUES (?, ?, ?)";
const char* const kInsertMail =
    "INSERT INTO mails(recipient, scenario, message, created, next_attempt) VALUES (?, ?, ?, ?, ?)";
const char* const kMarkSent = "UPDATE mails SET state = 'sent', attempts = attempts + 1, last_error = NULL WHERE id = ?";
const char* const kMarkRetry = "UPDATE mails SET attempts = attempts + 1, next_attempt = ?, last_error = ? WHERE id = ?";
const char* const kMarkFailed =
    "UPDATE mails SET state = 'failed', attempts = attempts + 1, last_error = ? WHERE id = ?";
const char* const kDue =
    "SELECT id, recipient, message, attempts, created FROM mails"
    " WHERE state = 'pending' AND next_attempt <= ? ORDER BY id LIMIT ?";
const char* const kNextDue = "SELECT MIN(next_attempt) FROM mails WHERE state = 'pending'";
const char* const kStats = "SELECT COUNT(*), MIN(created) FROM mails WHERE state = 'pending'";
const char* const kCount = "SELECT COUNT(*) FROM mails WHERE state = ?";
const char* const kReachable = "SELECT 1 FROM mails LIMIT 1";

}  // namespace

MailQueue::MailQueue(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open the queue " + path + ": " + error);
  }
  sqlite3_busy_timeout(db_, 5000);
  try {
    // Every accepted mail reaches the disk before the client is answered.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec(
        "CREATE TABLE IF NOT EXISTS mails ("
        " id INTEGER PRIMARY KEY,"
        " recipient TEXT NOT NULL,"
        " scenario INTEGER NOT NULL,"
        " message BLOB NOT NULL,"
        " created INTEGER NOT NULL,"
        " attempts INTEGER NOT NULL DEFAULT 0,"
        " next_attempt INTEGER NOT NULL,"
        " state TEXT NOT NULL DEFAULT 'pending',"
        " last_error TEXT)");
    exec("CREATE INDEX IF NOT EXISTS mails_due ON mails(state, next_attempt)");
    exec(
        "CREATE TABLE IF NOT EXISTS once_per_day ("
        " recipient TEXT NOT NULL, scenario INTEGER NOT NULL, day INTEGER NOT NULL,"
        " PRIMARY KEY (recipient, scenario, day))");
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

MailQueue::~MailQueue() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void MailQueue::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("queue: " + message);
  }
}

sqlite3_stmt* MailQueue::prepared(const char* sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("queue: ") + sqlite3_errmsg(db_));
  statements_.emplace(sql, stmt);
  return stmt;
}

EnqueueResult MailQueue::enqueue(const std::string& recipient, int scenario, const std::string& message,
                                 bool oncePerDay, std::time_t now) {
  return enqueueGroup({NewMail{recipient, scenario, message, oncePerDay, now}}).front();
}

std::vector<EnqueueResult> MailQueue::enqueueGroup(const std::vector<NewMail>& mails) {
  std::vector<EnqueueResult> results;
  results.reserve(mails.size());
  if (mails.empty()) return results;
  std::lock_guard lock(mutex_);
  exec("BEGIN IMMEDIATE");
  try {
    Statement mark(db_, prepared(kMarkOncePerDay));
    Statement insert(db_, prepared(kInsertMail));
    for (const NewMail& mail : mails) {
      if (mail.oncePerDay) {
        mark.bind(1, mail.recipient).bind(2, mail.scenario).bind(3, utcDay(mail.now)).run();
        if (sqlite3_changes(db_) == 0) {
          results.push_back(EnqueueResult::AlreadySentToday);
          continue;
        }
      }
      insert.bind(1, mail.recipient)
          .bind(2, mail.scenario)
          .bind(3, mail.message)
          .bind(4, mail.now)
          .bind(5, mail.now)
          .run();
      results.push_back(EnqueueResult::Queued);
    }
    exec("COMMIT");
  } catch (...) {
    // A failed COMMIT can leave the transaction open: it must not hold the next group.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return results;
}

QueueStats MailQueue::stats() {
  std::lock_guard lock(mutex_);
  Statement query(db_, prepared(kStats));
  query.step();
  QueueStats stats;
  stats.pending = query.integer(0);
  if (!query.isNull(1)) stats.oldestPendingCreated = static_cast<std::time_t>(query.integer(1));
  return stats;
}

bool MailQueue::reachable() {
  std::lock_guard lock(mutex_);
  try {
    Statement query(db_, prepared(kReachable));
    query.step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<QueuedMail> MailQueue::due(std::time_t now, int limit) {
  std::lock_guard lock(mutex_);
  Statement query(db_, prepared(kDue));
  query.bind(1, now).bind(2, limit);
  std::vector<QueuedMail> mails;
  while (query.step())
    mails.push_back({query.integer(0), query.text(1), query.text(2), static_cast<int>(query.integer(3)),
                     static_cast<std::time_t>(query.integer(4))});
  return mails;
}

std::optional<std::time_t> MailQueue::nextDue() {
  std::lock_guard lock(mutex_);
  Statement query(db_, prepared(kNextDue));
  query.step();
  if (query.isNull(0)) return std::nullopt;
  return static_cast<std::time_t>(query.integer(0));
}

void MailQueue::record(const std::vector<DeliveryRecord>& records) {
  if (records.empty()) return;
  std::lock_guard lock(mutex_);
  exec("BEGIN IMMEDIATE");
  try {
    Statement sent(db_, prepared(kMarkSent));
    Statement retry(db_, prepared(kMarkRetry));
    Statement failed(db_, prepared(kMarkFailed));
    for (const DeliveryRecord& r : records) {
      switch (r.result) {
        case DeliveryRecord::Result::Sent:
          sent.bind(1, r.id).run();
          break;
        case DeliveryRecord::Result::Retry:
          retry.bind(1, r.nextAttempt).bind(2, r.error).bind(3, r.id).run();
          break;
        case DeliveryRecord::Result::Failed:
          failed.bind(1, r.error).bind(2, r.id).run();
          break;
      }
    }
    exec("COMMIT");
  } catch (...) {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

int MailQueue::count(const std::string& state) {
  std::lock_guard lock(mutex_);
  Statement query(db_, prepared(kCount));
  query.bind(1, state).step();
  return static_cast<int>(query.integer(0));
}

}  // namespace relay
