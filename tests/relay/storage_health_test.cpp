/*
 * Checks how storage failures are sorted into kinds and how a store's health is kept. The first
 * test feeds SQLite codes and errno values to the two sorting functions; the second takes one
 * StorageHealth through failures and recovery and looks at its reason, its counts, its log lines
 * and when a probe falls due.
 */
#include "storage_health.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>

namespace relay {
namespace {

TEST(StorageHealth, FailuresAreToldApartByWhatTheSystemSaid) {
  struct Case {
    const char* what;
    int sqliteCode;  // 0: an errno alone
    int error;
    StorageKind expected;
  };
  // The errno refines an SQLite code only where the system was involved: a failed write with EFBIG
  // counts as no space, while a constraint error ignores the ENOSPC left over from some earlier
  // call.
  const Case cases[] = {
      {"full disk", 0, ENOSPC, StorageKind::NoSpace},
      {"quota", 0, EDQUOT, StorageKind::NoSpace},
      {"file size limit", 0, EFBIG, StorageKind::NoSpace},
      {"read-only mount", 0, EROFS, StorageKind::ReadOnly},
      {"no permission", 0, EACCES, StorageKind::ReadOnly},
      {"bad disk", 0, EIO, StorageKind::IoError},
      {"a missing file", 0, ENOENT, StorageKind::Other},
      {"database full", SQLITE_FULL, 0, StorageKind::NoSpace},
      {"database moved, read-only", SQLITE_READONLY_DBMOVED, 0, StorageKind::ReadOnly},
      {"a write past the size limit", SQLITE_IOERR_WRITE, EFBIG, StorageKind::NoSpace},
      {"a sync on a read-only remount", SQLITE_IOERR_FSYNC, EROFS, StorageKind::ReadOnly},
      {"an I/O error", SQLITE_IOERR_READ, EIO, StorageKind::IoError},
      {"an I/O error the system did not explain", SQLITE_IOERR_SHMSIZE, 0, StorageKind::IoError},
      {"locked by another program", SQLITE_BUSY_SNAPSHOT, 0, StorageKind::Busy},
      {"a folder it may not write", SQLITE_CANTOPEN, EACCES, StorageKind::ReadOnly},
      {"a constraint, an old errno beside it", SQLITE_CONSTRAINT_CHECK, ENOSPC, StorageKind::Other},
  };
  for (const Case& c : cases) {
    StorageKind kind = c.sqliteCode ? kindOfSqlite(c.sqliteCode, c.error) : kindOfErrno(c.error);
    // Names are compared instead of enum values so that a failure prints readable words.
    EXPECT_EQ(kindName(kind), std::string(kindName(c.expected))) << c.what;
  }
}

TEST(StorageHealth, AFaultIsLoggedOnceAndProbedOnlyWhileItLasts) {
  Log log;
  StorageHealth health("queue");
  health.logTo(&log);
  using std::chrono::hours;
  EXPECT_FALSE(health.probeDue(hours(0))) << "a writable store is not probed";

  testing::internal::CaptureStderr();
  health.failed(StorageKind::NoSpace, "database or disk is full");
  health.failed(StorageKind::NoSpace, "database or disk is full");
  // With false as the last argument the failure replaces the kind and reason but is left out of
  // failures(), which therefore ends with two NoSpace entries and no IoError.
  health.failed(StorageKind::IoError, "disk I/O error", false);
  EXPECT_EQ(health.reason(), "the queue cannot store mails: the device reports an input/output error (disk I/O error)");
  // The argument is the time that must have passed since the failure: an hour has not, while zero
  // is due at once.
  EXPECT_FALSE(health.probeDue(hours(1))) << "just failed";
  EXPECT_TRUE(health.probeDue(hours(0)));
  health.succeeded();
  health.succeeded();
  std::string logged = testing::internal::GetCapturedStderr();

  EXPECT_FALSE(health.fault());
  EXPECT_EQ(health.reason(), "");
  EXPECT_FALSE(health.probeDue(hours(0)));
  EXPECT_EQ(health.failures(), (std::map<StorageKind, long long>{{StorageKind::NoSpace, 2}}));
  // One line as it failed, one as it recovered.
  EXPECT_NE(logged.find("the queue cannot store mails: no space left on the device (database or disk is full)\n"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("the queue stores mails again\n"), std::string::npos) << logged;
  // Three failures and two successes must give just two lines, so repeats and the change of kind
  // stay silent.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
}

}  // namespace
}  // namespace relay
