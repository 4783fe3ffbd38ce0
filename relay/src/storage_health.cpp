#include "storage_health.hpp"

#include <sqlite3.h>

#include <cerrno>

namespace relay {

const char* kindName(StorageKind kind) {
  switch (kind) {
    case StorageKind::NoSpace:
      return "no_space";
    case StorageKind::ReadOnly:
      return "read_only";
    case StorageKind::IoError:
      return "io_error";
    case StorageKind::Busy:
      return "busy";
    case StorageKind::Other:
      break;
  }
  return "other";
}

const char* kindReason(StorageKind kind) {
  switch (kind) {
    case StorageKind::NoSpace:
      return "no space left on the device";
    case StorageKind::ReadOnly:
      return "the folder is read-only";
    case StorageKind::IoError:
      return "the device reports an input/output error";
    case StorageKind::Busy:
      return "another program holds the database";
    case StorageKind::Other:
      break;
  }
  return "the write failed";
}

StorageKind kindOfErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return StorageKind::NoSpace;
    case EROFS:
    case EACCES:
    case EPERM:
      return StorageKind::ReadOnly;
    case EIO:
      return StorageKind::IoError;
    default:
      return StorageKind::Other;
  }
}

StorageKind kindOfSqlite(int extendedCode, int systemErrno) {
  switch (extendedCode & 0xFF) {
    case SQLITE_FULL:
      return StorageKind::NoSpace;
    case SQLITE_READONLY:
      return StorageKind::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StorageKind::Busy;
    case SQLITE_IOERR: {
      // A write past a size limit or quota, or on a read-only remount, arrives as an I/O error.
      StorageKind kind = kindOfErrno(systemErrno);
      return kind == StorageKind::Other ? StorageKind::IoError : kind;
    }
    case SQLITE_CANTOPEN:
      return kindOfErrno(systemErrno);
    default:
      // The system's errno may be left over from an earlier call: it says nothing here.
      return StorageKind::Other;
  }
}

void StorageHealth::logTo(Log* log) {
  std::lock_guard lock(mutex_);
  log_ = log;
}

void StorageHealth::failed(StorageKind kind, const std::string& detail, bool counted) {
  std::lock_guard lock(mutex_);
  bool wasWritable = !fault_;
  fault_ = StorageFault{kind, detail};
  if (counted) ++failures_[kind];
  lastFailure_ = std::chrono::steady_clock::now();
  // Once per change: a store that keeps failing fills no log.
  if (wasWritable && log_) log_->line(reasonLocked());
}

void StorageHealth::succeeded() {
  std::lock_guard lock(mutex_);
  if (!fault_) return;
  fault_.reset();
  if (log_) log_->line("the " + store_ + " stores mails again");
}

std::optional<StorageFault> StorageHealth::fault() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

std::string StorageHealth::reason() const {
  std::lock_guard lock(mutex_);
  return reasonLocked();
}

std::string StorageHealth::reasonLocked() const {
  if (!fault_) return "";
  return "the " + store_ + " cannot store mails: " + kindReason(fault_->kind) + " (" + fault_->detail + ")";
}

std::map<StorageKind, long long> StorageHealth::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

bool StorageHealth::probeDue(std::chrono::steady_clock::duration interval) {
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  if (!fault_ || now - lastFailure_ < interval) return false;
  // Counted from now, so a probe that hangs on a slow disk is not started again meanwhile.
  lastFailure_ = now;
  return true;
}

}  // namespace relay
