// The window's list of the outbox: newest first, and only the files the reader would open.
#include <sys/stat.h>
#include <utime.h>

#include "outbox_folder.hpp"
#include "reader_fixture.hpp"

namespace {

using OutboxListTest = reader_test::ReaderTest;

std::string mailDated(const std::string& subject, const std::string& date) {
  return "From: a@example.org\r\nSubject: " + subject + (date.empty() ? "" : "\r\nDate: " + date) + "\r\n\r\ntext\r\n";
}

void setModified(const std::string& path, std::time_t when) {
  utimbuf times{when, when};
  utime(path.c_str(), &times);
}

TEST_F(OutboxListTest, ListsTheOutboxNewestFirst) {
  const std::string sameSecond = "Tue, 15 Dec 2026 11:40:00 +0000";
  write(outbox + "/20261215-114000-9.eml", mailDated("ninth", sameSecond));
  write(outbox + "/20261215-114000-10.eml", mailDated("tenth", sameSecond));
  write(outbox + "/20261214-080000-3.eml", mailDated("day before", "Mon, 14 Dec 2026 08:00:00 +0000"));
  write(outbox + "/20261216-080000-11.eml", mailDated("next day", "Wed, 16 Dec 2026 08:00:00 +0000"));
  // Equal dates: the file written later is the newer, whatever its name.
  write(outbox + "/b-rewritten.eml", mailDated("rewritten later", "Mon, 14 Dec 2026 08:00:00 +0000"));
  write(outbox + "/undated.eml", mailDated("undated", ""));
  write(outbox + "/broken.eml", "");
  for (const char* name : {"20261215-114000-9.eml", "20261215-114000-10.eml", "20261214-080000-3.eml"})
    setModified(outbox + "/" + name, 1000);
  setModified(outbox + "/b-rewritten.eml", 2000);
  setModified(outbox + "/undated.eml", 500);
  setModified(outbox + "/broken.eml", 400);
  // Not mails of the outbox: left out of the list.
  write(outbox + "/20261216-080000-12.eml.part", mailDated("half written", ""));
  write(home + "/outside.eml", mailDated("outside", ""));
  std::filesystem::create_symlink(home + "/outside.eml", outbox + "/link.eml");

  std::vector<std::string> listed;
  for (const reader::OutboxEntry& entry : reader::listOutbox(outbox))
    listed.push_back(entry.opened.mail ? entry.opened.mail->subject : "unreadable " + entry.path);
  // Undated and unreadable mails go after the dated ones, by when they were written.
  EXPECT_EQ(listed, (std::vector<std::string>{"next day", "tenth", "ninth", "rewritten later", "day before", "undated",
                                              "unreadable " + outbox + "/broken.eml"}));
}

TEST_F(OutboxListTest, ListsNothingForAMissingOutbox) { EXPECT_TRUE(reader::listOutbox(home + "/never-made").empty()); }

}  // namespace
