// Whether a store (the queue, the outbox) can write, and if not, why: a failed write sets
// the fault, a successful one clears it. /healthz and /metrics read it; each change from
// writable to failing and back is logged once.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "log.hpp"

namespace relay {

// A store's probe writes this much: the largest mail the relay composes (the longest
// template in base64, with its headers) is under 8 KiB, so a probe that fits means a mail
// fits too.
constexpr std::size_t kProbeBytes = 64 * 1024;

enum class StorageKind { NoSpace, ReadOnly, IoError, Busy, Other };

// The label /metrics gives a kind: no_space, read_only, io_error, busy, other.
const char* kindName(StorageKind kind);
// Why a store of that kind cannot write, in plain words.
const char* kindReason(StorageKind kind);
// The kind of a failed system call, from its errno.
StorageKind kindOfErrno(int error);
// The kind of a failed SQLite call, from sqlite3_extended_errcode and, where the system
// reported the failure, sqlite3_system_errno.
StorageKind kindOfSqlite(int extendedCode, int systemErrno);

struct StorageFault {
  StorageKind kind = StorageKind::Other;
  std::string detail;  // what the store said
};

class StorageHealth {
 public:
  explicit StorageHealth(std::string store) : store_(std::move(store)) {}
  StorageHealth(const StorageHealth&) = delete;
  StorageHealth& operator=(const StorageHealth&) = delete;

  const std::string& store() const { return store_; }
  // Where the changes are logged; null logs nothing.
  void logTo(Log* log);

  // A write failed. Only `counted` failures (real writes, not probes) show in failures(),
  // but a failed probe keeps the fault current.
  void failed(StorageKind kind, const std::string& detail, bool counted = true);
  void succeeded();

  std::optional<StorageFault> fault() const;
  // "the queue cannot store mails: <why> (<what the store said>)", empty while writable.
  std::string reason() const;
  std::map<StorageKind, long long> failures() const;
  // While failing: true at most once per `interval` since the last failed write or probe.
  bool probeDue(std::chrono::steady_clock::duration interval);

 private:
  std::string reasonLocked() const;
  const std::string store_;
  mutable std::mutex mutex_;
  Log* log_ = nullptr;
  std::optional<StorageFault> fault_;
  std::map<StorageKind, long long> failures_;
  std::chrono::steady_clock::time_point lastFailure_;
};

}  // namespace relay
