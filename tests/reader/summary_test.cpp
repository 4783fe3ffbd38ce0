// What the list and the window's title make of a mail's headers: one bounded line, read
// from the header block once per version of the file.
#include <fcntl.h>
#include <sys/stat.h>

#include "header_cache.hpp"
#include "mail_fields.hpp"
#include "mail_reading.hpp"
#include "reader_fixture.hpp"

namespace {

using SummaryTest = reader_test::ReaderTest;

TEST(OneLineTest, MakesAnyHeaderOneBoundedLine) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t max;
    std::string line;
  };
  const Case cases[] = {
      {"as it is", "暮羽招聘 <b>&amp;</b>", 40, "暮羽招聘 <b>&amp;</b>"},
      {"line ends, tabs and controls become one space", " a\r\n\tb\x1b[31m  c\xc2\x85 d\xe2\x80\xa8 ", 40,
       "a b [31m c d"},
      {"exactly as long as allowed", "一二三四五", 5, "一二三四五"},
      {"cut at a character", "一二三四五六", 5, "一二三四五…"},
      {"invalid UTF-8 shown as such", "ab\xff\xfe", 10, "ab\xef\xbf\xbd\xef\xbf\xbd"},
      {"blanks only", "\r\n \t", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reader::oneLine(c.text, c.max), c.line);
  }
  relay::MailFile mail;
  mail.subject = std::string(100000, 'x') + "\n";
  std::string title = reader::windowTitle(&mail);
  EXPECT_EQ(title, std::string(reader::kTitleCharacters, 'x') + "… - DuskvaneOS 邮件");
}

TEST_F(SummaryTest, ReadsTheHeadersOncePerVersionOfAFile) {
  const std::string path = outbox + "/20261215-114000-1.eml";
  auto keyOf = [](const std::string& file) {
    struct stat info {};
    EXPECT_EQ(stat(file.c_str(), &info), 0);
    return reader::FileKey{info.st_dev, info.st_ino, info.st_size,
                           std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  };
  // A subject folded over lines and far too long for a row: one line, cut.
  const std::string longSubject = "Subject: =?UTF-8?B?5pqu576977yB?=\r\n " + std::string(300000, 'y') + "\r\n";
  write(path, "From: =?UTF-8?B?5pqu576956eR5oqA?= <noreply@duskvane.dusk>\r\n" + longSubject +
                  "Date: Tue, 15 Dec 2026 11:40:00 +0000\r\n\r\nbody\r\n");
  reader::HeaderCache cache;
  reader::FileKey first = keyOf(path);
  reader::MailSummary summary = cache.summary(path, first);
  EXPECT_EQ(summary.error, "");
  EXPECT_EQ(summary.sender, "暮羽科技 <noreply@duskvane.dusk>");
  EXPECT_EQ(summary.date, 1797334800);
  EXPECT_EQ(summary.subject, "暮羽！ " + std::string(reader::kListCharacters - 4, 'y') + "…");

  // Written again: the new version is read; the old one is what the cache holds for the old key.
  write(path, "From: a@example.org\r\nSubject: again\r\n\r\nbody\r\n");
  reader::FileKey second = keyOf(path);
  ASSERT_NE(first, second);
  EXPECT_EQ(cache.summary(path, second).subject, "again");
  cache.forget(first);
  EXPECT_EQ(cache.size(), 1u);
  // Renamed (as the relay renames a mail into place), it is the same version of the same
  // file and is not read again: here its bytes changed behind the cache's back, size and
  // time kept, and the cache still says what it read before.
  const std::string renamed = outbox + "/renamed.eml";
  std::filesystem::rename(path, renamed);
  struct stat before {};
  ASSERT_EQ(stat(renamed.c_str(), &before), 0);
  write(renamed, "From: a@example.org\r\nSubject: AGAIN\r\n\r\nbody\r\n");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, renamed.c_str(), times, 0), 0);
  ASSERT_EQ(keyOf(renamed), second);
  EXPECT_EQ(cache.summary(renamed, second).subject, "again");

  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "它不是一封邮件"},
      {"just over the limit", std::string(reader::kMaxMailBytes + 1, 'z'), "它有 1048577 字节，超过了 1 MB 的上限"},
      {"a 20 MB subject", "Subject: " + std::string(20 << 20, 's') + "\r\n\r\n", "它有 20.0 MB，超过了 1 MB 的上限"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = outbox + "/bad.eml";
    write(bad, c.bytes);
    const reader::MailSummary& refused = cache.summary(bad, keyOf(bad));
    EXPECT_EQ(refused.error, c.error);
    EXPECT_EQ(refused.subject, "");
  }
}

}  // namespace
