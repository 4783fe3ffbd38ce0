// A queue in its own folder, and a second connection to its database for changing it
// behind the queue's back (to make transactions fail).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mail_queue.hpp"

namespace relay {

// The first column of every row `sql` gives in the database at `path`, as text, read on a
// read-only connection of its own, as a bystander would (waiting a while for a writer).
inline std::vector<std::string> firstColumn(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

class QueueTest : public testing::Test {
 protected:
  // ctest runs tests side by side: each gets its own folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("relay-queue-" + std::to_string(::getpid()) + "-" +
                               testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                               testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string dbPath() const { return (dir / "q.sqlite3").string(); }
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs SQL on a connection of its own.
  void sideExec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }
  // The first column of every row `sql` gives, as text, read on a connection of its own.
  std::vector<std::string> sideQuery(const std::string& sql) { return firstColumn(dbPath(), sql); }
  // Every transaction storing a mail for `recipient` fails.
  void poison(const std::string& recipient) {
    sideExec("CREATE TRIGGER poison BEFORE INSERT ON mails WHEN NEW.recipient = '" + recipient +
             "' BEGIN SELECT RAISE(ABORT, 'the disk refused the write'); END");
  }
  void cure() { sideExec("DROP TRIGGER poison"); }
};

}  // namespace relay
