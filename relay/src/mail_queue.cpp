#include "mail_queue.hpp"

#include <stdexcept>

namespace relay {

namespace {

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("queue: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("queue: ") + sqlite3_errmsg(db_));
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) {
    auto* data = reinterpret_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  bool isNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::int64_t utcDay(std::time_t now) { return static_cast<std::int64_t>(now) / 86400; }

}  // namespace

MailQueue::MailQueue(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open the queue " + path + ": " + error);
  }
  sqlite3_busy_timeout(db_, 5000);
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
}

MailQueue::~MailQueue() { sqlite3_close(db_); }

void MailQueue::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("queue: " + message);
  }
}

EnqueueResult MailQueue::enqueue(const std::string& recipient, int scenario, const std::string& message,
                                 bool oncePerDay, std::time_t now) {
  std::lock_guard lock(mutex_);
  exec("BEGIN IMMEDIATE");
  try {
    if (oncePerDay) {
      Statement mark(db_, "INSERT OR IGNORE INTO once_per_day(recipient, scenario, day) VALUES (?, ?, ?)");
      mark.bind(1, recipient).bind(2, scenario).bind(3, utcDay(now)).step();
      if (sqlite3_changes(db_) == 0) {
        exec("ROLLBACK");
        return EnqueueResult::AlreadySentToday;
      }
    }
    Statement insert(db_,
                     "INSERT INTO mails(recipient, scenario, message, created, next_attempt) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, recipient).bind(2, scenario).bind(3, message).bind(4, now).bind(5, now).step();
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return EnqueueResult::Queued;
}

std::vector<QueuedMail> MailQueue::due(std::time_t now, int limit) {
  std::lock_guard lock(mutex_);
  Statement query(db_,
                  "SELECT id, recipient, message, attempts, created FROM mails"
                  " WHERE state = 'pending' AND next_attempt <= ? ORDER BY id LIMIT ?");
  query.bind(1, now).bind(2, limit);
  std::vector<QueuedMail> mails;
  while (query.step())
    mails.push_back({query.integer(0), query.text(1), query.text(2), static_cast<int>(query.integer(3)),
                     static_cast<std::time_t>(query.integer(4))});
  return mails;
}

std::optional<std::time_t> MailQueue::nextDue() {
  std::lock_guard lock(mutex_);
  Statement query(db_, "SELECT MIN(next_attempt) FROM mails WHERE state = 'pending'");
  query.step();
  if (query.isNull(0)) return std::nullopt;
  return static_cast<std::time_t>(query.integer(0));
}

void MailQueue::markSent(std::int64_t id) {
  std::lock_guard lock(mutex_);
  Statement update(db_, "UPDATE mails SET state = 'sent', attempts = attempts + 1, last_error = NULL WHERE id = ?");
  update.bind(1, id).step();
}

void MailQueue::markRetry(std::int64_t id, std::time_t nextAttempt, const std::string& error) {
  std::lock_guard lock(mutex_);
  Statement update(db_, "UPDATE mails SET attempts = attempts + 1, next_attempt = ?, last_error = ? WHERE id = ?");
  update.bind(1, nextAttempt).bind(2, error).bind(3, id).step();
}

void MailQueue::markFailed(std::int64_t id, const std::string& error) {
  std::lock_guard lock(mutex_);
  Statement update(db_, "UPDATE mails SET state = 'failed', attempts = attempts + 1, last_error = ? WHERE id = ?");
  update.bind(1, error).bind(2, id).step();
}

int MailQueue::count(const std::string& state) {
  std::lock_guard lock(mutex_);
  Statement query(db_, "SELECT COUNT(*) FROM mails WHERE state = ?");
  query.bind(1, state).step();
  return static_cast<int>(query.integer(0));
}

}  // namespace relay
