#include "mail_queue.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace relay {

namespace {

// The errno behind the connection's last failure. sqlite3_system_errno is not set for every
// failure (a failed COMMIT leaves it 0), so the files' own last errno stands in: the
// write-ahead log's, where a transaction writes, then the database's.
int systemErrno(sqlite3* db) {
  if (int error = sqlite3_system_errno(db)) return error;
  int error = 0;
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log && log->pMethods)
    log->pMethods->xFileControl(log, SQLITE_FCNTL_LAST_ERRNO, &error);
  if (error == 0) sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &error);
  return error;
}

// A failed database call: its message, and the kind of fault read from the connection at
// once, before a rollback or another call replaces it.
class QueueError : public std::runtime_error {
 public:
  QueueError(sqlite3* db, const std::string& message)
      : std::runtime_error("queue: " + message),
        kind(kindOfSqlite(sqlite3_extended_errcode(db), systemErrno(db))),
        detail(message) {}
  StorageKind kind;
  std::string detail;
};

constexpr int kBusyMillis = 5000;
// Another program's lock makes a probe fail, not wait: it would hold the mails' commits
// behind it meanwhile.
constexpr int kProbeBusyMillis = 100;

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
    throw QueueError(db_, sqlite3_errmsg(db_));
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
const char* const kMarkSent =
    "UPDATE mails SET state = 'sent', attempts = attempts + 1, last_error = NULL"
    " WHERE id = ? AND created = ? AND state = 'pending'";
const char* const kMarkRetry =
    "UPDATE mails SET attempts = attempts + 1, next_attempt = ?, last_error = ?"
    " WHERE id = ? AND created = ? AND state = 'pending'";
const char* const kMarkFailed =
    "UPDATE mails SET state = 'failed', attempts = attempts + 1, last_error = ?"
    " WHERE id = ? AND created = ? AND state = 'pending'";
const char* const kPruneMails = "DELETE FROM mails WHERE state IN ('sent', 'failed') AND created < ?";
const char* const kPruneMarks = "DELETE FROM once_per_day WHERE day < ?";
// The newest mail's creation, the last entry of an index.
const char* const kNewestCreated = "SELECT MAX(created) FROM mails";
// Changes whenever another connection (another process: --erase) has committed a change.
const char* const kDataVersion = "PRAGMA data_version";
const char* const kRecipients = "SELECT recipient FROM mails UNION SELECT recipient FROM once_per_day";
const char* const kEraseMails = "DELETE FROM mails WHERE recipient = ?";
const char* const kEraseMarks = "DELETE FROM once_per_day WHERE recipient = ?";
const char* const kDue =
    "SELECT id, recipient, message, attempts, created FROM mails"
    " WHERE state = 'pending' AND next_attempt <= ? ORDER BY id LIMIT ?";
// The first few by due time, along the due index: enough to pass over the mails held.
const char* const kNextDue =
    "SELECT next_attempt, id FROM mails WHERE state = 'pending' ORDER BY next_attempt LIMIT ?";
const char* const kPendingCount = "SELECT COUNT(*) FROM mails WHERE state = 'pending'";
const char* const kOldestPending = "SELECT MIN(created) FROM mails WHERE state = 'pending'";
const char* const kCount = "SELECT COUNT(*) FROM mails WHERE state = ?";
// The mails of one scenario to one address since a time, oldest first: at most an
// allowance's worth, as no more are ever stored. Addresses are ASCII, so lower() folds every
// case.
const char* const kRecentOfKind =
    "SELECT created FROM mails WHERE lower(recipient) = ? AND scenario = ? AND created > ? ORDER BY created";
// Mails stored since a time, along the creation index.
const char* const kStoredSince = "SELECT COUNT(*) FROM mails WHERE created > ?";
const char* const kReachable = "SELECT 1 FROM mails LIMIT 1";
// Created by the first probe, inside its own transaction: a queue opened on a full disk
// needs no write to start.
const char* const kProbeTable =
    "CREATE TABLE IF NOT EXISTS storage_probe (id INTEGER PRIMARY KEY CHECK (id = 1), space BLOB NOT NULL)";
const std::string kProbeWrite =
    "INSERT OR REPLACE INTO storage_probe(id, space) VALUES (1, zeroblob(" + std::to_string(kProbeBytes) + "))";
const char* const kProbeClear = "DELETE FROM storage_probe";

}  // namespace

MailQueue::MailQueue(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open the queue " + path + ": " + error);
  }
  sqlite3_busy_timeout(db_, kBusyMillis);
  try {
    // Deleted rows are overwritten in the file, not merely marked free: a mail kept no longer
    // leaves its address and text behind in free pages.
    exec("PRAGMA secure_delete=ON");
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
    exec("CREATE INDEX IF NOT EXISTS mails_created ON mails(created)");
    exec("CREATE INDEX IF NOT EXISTS mails_recipient ON mails(lower(recipient), created)");
    exec("CREATE INDEX IF NOT EXISTS mails_pending_age ON mails(state, created)");
    exec(
        "CREATE TABLE IF NOT EXISTS once_per_day ("
        " recipient TEXT NOT NULL, scenario INTEGER NOT NULL, day INTEGER NOT NULL,"
        " PRIMARY KEY (recipient, scenario, day))");
    refreshCountsLocked();
  } catch (...) {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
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
    throw QueueError(db_, message);
  }
}

sqlite3_stmt* MailQueue::prepared(const char* sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
    throw QueueError(db_, sqlite3_errmsg(db_));
  statements_.emplace(sql, stmt);
  return stmt;
}

void MailQueue::limit(const RecipientAllowances& allowances) {
  std::lock_guard lock(mutex_);
  allowances_ = allowances;
}

// Whom allowances and once-a-day marks count: the folded address in lower case, as mail
// systems do not tell the cases apart.
std::string MailQueue::countedAs(const std::string& recipient) {
  std::string key = recipient;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

long long MailQueue::overAllowance(const NewMail& mail) {
  // A mail sent once a day at most is bounded by that already.
  if (mail.oncePerDay) return 0;
  bool code = mail.scenario == 1;
  int perDay = code ? allowances_.codesPerDay : allowances_.storyMailsPerDay;
  int perHour = allowances_.perHour;
  if (perDay <= 0 && perHour <= 0) return 0;
  std::string key = countedAs(mail.recipient);
  Statement query(db_, prepared(kRecentOfKind));
  query.bind(1, key).bind(2, mail.scenario).bind(3, static_cast<std::int64_t>(mail.now) - 86400);
  std::vector<std::time_t> day;
  while (query.step()) day.push_back(static_cast<std::time_t>(query.integer(0)));
  // Over a bound of `limit` in a window of `window` seconds, the address may get another
  // mail once the oldest mails beyond limit - 1 have left the window.
  auto wait = [&mail](const std::vector<std::time_t>& times, int limit, long long window) -> long long {
    if (limit <= 0 || static_cast<long long>(times.size()) < limit) return 0;
    long long until = times[times.size() - limit] + window - mail.now;
    return until > 0 ? until : 1;
  };
  std::vector<std::time_t> hour;
  for (std::time_t created : day)
    if (created > mail.now - 3600) hour.push_back(created);
  return std::max(wait(day, perDay, 86400), wait(hour, perHour, 3600));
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
  transaction(Write::Mails, [&] {
    Statement mark(db_, prepared(kMarkOncePerDay));
    Statement insert(db_, prepared(kInsertMail));
    for (const NewMail& mail : mails) {
      if (long long wait = overAllowance(mail)) {
        results.emplace_back(EnqueueResult::OverAllowance, wait);
        continue;
      }
      if (mail.oncePerDay) {
        std::string counted = countedAs(mail.recipient);
        mark.bind(1, counted).bind(2, mail.scenario).bind(3, utcDay(mail.now)).run();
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
  });
  // Written under the queue's lock, as every change of the counts is.
  for (std::size_t i = 0; i < mails.size(); ++i)
    if (results[i] == EnqueueResult::Queued) {
      std::int64_t created = mails[i].now, oldest = oldestPending_.load();
      if (oldest == kNone || created < oldest) oldestPending_ = created;
      ++pending_;
    }
  return results;
}

long long MailQueue::storedSince(std::time_t since) {
  std::lock_guard lock(mutex_);
  Statement query(db_, prepared(kStoredSince));
  query.bind(1, static_cast<std::int64_t>(since)).step();
  return query.integer(0);
}

QueueStats MailQueue::stats() const {
  QueueStats stats;
  stats.pending = pending_.load();
  if (std::int64_t oldest = oldestPending_.load(); oldest != kNone) stats.oldestPendingCreated = oldest;
  return stats;
}

void MailQueue::refreshCounts() {
  std::lock_guard lock(mutex_);
  refreshCountsLocked();
}

void MailQueue::refreshCountsLocked() {
  // Read first: a change committed elsewhere after it is seen by the next look.
  {
    Statement version(db_, prepared(kDataVersion));
    if (version.step()) dataVersion_ = version.integer(0);
  }
  Statement count(db_, prepared(kPendingCount));
  count.step();
  pending_ = count.integer(0);
  Statement oldest(db_, prepared(kOldestPending));
  oldest.step();
  oldestPending_ = oldest.isNull(0) ? kNone : oldest.integer(0);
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

std::vector<QueuedMail> MailQueue::claim(std::time_t now, int limit) {
  std::lock_guard lock(mutex_);
  Statement query(db_, prepared(kDue));
  query.bind(1, now).bind(2, static_cast<std::int64_t>(limit) + static_cast<std::int64_t>(claimed_.size()));
  std::vector<QueuedMail> mails;
  while (static_cast<int>(mails.size()) < limit && query.step()) {
    std::int64_t id = query.integer(0);
    if (claimed_.count(id)) continue;
    mails.push_back({id, query.text(1), query.text(2), static_cast<int>(query.integer(3)),
                     static_cast<std::time_t>(query.integer(4))});
  }
  for (const QueuedMail& mail : mails) claimed_.insert(mail.id);
  return mails;
}

void MailQueue::release(const std::vector<std::int64_t>& ids) {
  std::lock_guard lock(mutex_);
  for (std::int64_t id : ids) claimed_.erase(id);
}

std::optional<std::time_t> MailQueue::nextDue() {
  std::lock_guard lock(mutex_);
  Statement query(db_, prepared(kNextDue));
  query.bind(1, static_cast<std::int64_t>(claimed_.size()) + 1);
  while (query.step())
    if (!claimed_.count(query.integer(1))) return static_cast<std::time_t>(query.integer(0));
  return std::nullopt;
}

std::vector<std::int64_t> MailQueue::record(const std::vector<DeliveryRecord>& records) {
  std::vector<std::int64_t> gone;
  if (records.empty()) return gone;
  std::lock_guard lock(mutex_);
  struct Release {
    MailQueue& queue;
    const std::vector<DeliveryRecord>& records;
    ~Release() {
      for (const DeliveryRecord& r : records) queue.claimed_.erase(r.id);
    }
  } release{*this, records};
  long long ended = 0;
  transaction(Write::Deliveries, [&] {
    ended = 0;
    gone.clear();
    Statement sent(db_, prepared(kMarkSent));
    Statement retry(db_, prepared(kMarkRetry));
    Statement failed(db_, prepared(kMarkFailed));
    for (const DeliveryRecord& r : records) {
      std::int64_t created = r.created;
      switch (r.result) {
        case DeliveryRecord::Result::Sent:
          sent.bind(1, r.id).bind(2, created).run();
          ended += sqlite3_changes(db_);
          break;
        case DeliveryRecord::Result::Retry:
          retry.bind(1, r.nextAttempt).bind(2, r.error).bind(3, r.id).bind(4, created).run();
          break;
        case DeliveryRecord::Result::Failed:
          failed.bind(1, r.error).bind(2, r.id).bind(3, created).run();
          ended += sqlite3_changes(db_);
          break;
      }
      if (sqlite3_changes(db_) == 0) gone.push_back(r.id);
    }
  });
  // A mail no longer found was removed by someone else (an erasure), which the counts may
  // already have followed (followOtherWriters): counted afresh rather than subtracted twice.
  if (!gone.empty()) {
    refreshCountsLocked();
    return gone;
  }
  pending_ -= std::min(ended, pending_.load());
  // The oldest waiting mail is the first of an index: no scan.
  Statement oldest(db_, prepared(kOldestPending));
  oldest.step();
  oldestPending_ = oldest.isNull(0) ? kNone : oldest.integer(0);
  return gone;
}

Pruned MailQueue::prune(std::time_t now, int retentionHours) {
  std::lock_guard lock(mutex_);
  Pruned pruned;
  transaction(Write::Removals, [&] {
    // A clock set ahead (a wrong clock at boot, set right later) must not take the rows the
    // allowances and the once-a-day marks count: the queue's own newest mail bounds `now`.
    // Whatever came in before it within the retention stays, whatever the clock says.
    std::int64_t until = now;
    {
      Statement newest(db_, prepared(kNewestCreated));
      if (newest.step() && !newest.isNull(0)) until = std::min<std::int64_t>(until, newest.integer(0));
    }
    Statement mails(db_, prepared(kPruneMails));
    mails.bind(1, until - static_cast<std::int64_t>(retentionHours) * 3600).run();
    pruned.mails = sqlite3_changes(db_);
    Statement marks(db_, prepared(kPruneMarks));
    marks.bind(1, utcDay(until)).run();
    pruned.marks = sqlite3_changes(db_);
    // An index page above the deleted marks may still hold one of their addresses as a key
    // that divides its children; rebuilt, it holds only the marks left.
    if (pruned.marks > 0) exec("REINDEX once_per_day");
  });
  // Now and then the counts kept as they change are counted afresh, on the caller's thread
  // (the worker's), whatever followOtherWriters() has seen.
  refreshCountsLocked();
  return pruned;
}

void MailQueue::followOtherWriters() {
  std::lock_guard lock(mutex_);
  Statement version(db_, prepared(kDataVersion));
  if (!version.step()) return;
  std::int64_t now = version.integer(0);
  if (now == dataVersion_) return;
  refreshCountsLocked();
}

Erased MailQueue::erase(const std::function<bool(const std::string& recipient)>& isRecipient) {
  std::lock_guard lock(mutex_);
  Erased erased;
  transaction(Write::Removals, [&] {
    erased = {};
    // Each spelling stored, matched here rather than in SQL: the caller decides which
    // spellings are the same mailbox.
    std::vector<std::string> spellings;
    {
      Statement recipients(db_, prepared(kRecipients));
      while (recipients.step())
        if (std::string recipient = recipients.text(0); isRecipient(recipient)) spellings.push_back(recipient);
    }
    Statement mails(db_, prepared(kEraseMails));
    Statement marks(db_, prepared(kEraseMarks));
    for (const std::string& recipient : spellings) {
      mails.bind(1, recipient).run();
      erased.mails += sqlite3_changes(db_);
      marks.bind(1, recipient).run();
      erased.marks += sqlite3_changes(db_);
    }
    // Index pages above the deleted rows may keep an address as a dividing key.
    if (!spellings.empty()) exec("REINDEX");
  });
  return erased;
}

bool MailQueue::checkpoint() {
  std::lock_guard lock(mutex_);
  return sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

bool MailQueue::probe() {
  std::lock_guard lock(mutex_);
  sqlite3_busy_timeout(db_, kProbeBusyMillis);
  bool stored = true;
  try {
    transaction(Write::Probe, [this] {
      exec(kProbeTable);
      exec(kProbeWrite.c_str());
    });
  } catch (const std::exception&) {
    stored = false;
  }
  // The row only had to fit. Removed in a transaction of its own (one that wrote and removed
  // it at once would write next to nothing), its pages are free again for mails. Should the
  // removal fail, the next probe replaces the row and tries again.
  if (stored) {
    if (sqlite3_exec(db_, kProbeClear, nullptr, nullptr, nullptr) != SQLITE_OK && !sqlite3_get_autocommit(db_))
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_busy_timeout(db_, kBusyMillis);
  return stored;
}

void MailQueue::transaction(Write write, const std::function<void()>& body) {
  try {
    exec("BEGIN IMMEDIATE");
    body();
    exec("COMMIT");
  } catch (const std::exception& e) {
    // A failed COMMIT can leave the transaction open: it must not hold the next one.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    auto* error = dynamic_cast<const QueueError*>(&e);
    storage_.failed(error ? error->kind : StorageKind::Other, error ? error->detail : e.what(), write != Write::Probe);
    throw;
  }
  if (write == Write::Mails || write == Write::Probe) storage_.succeeded();
}

int MailQueue::count(const std::string& state) {
  std::lock_guard lock(mutex_);
  Statement query(db_, prepared(kCount));
  query.bind(1, state).step();
  return static_cast<int>(query.integer(0));
}

}  // namespace relay
