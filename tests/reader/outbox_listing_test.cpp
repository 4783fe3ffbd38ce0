// The window's list of the outbox: newest first from the folder's entries alone, only the
// files the reader would open, and kept right one name at a time as the folder changes.
#include <sys/stat.h>
#include <utime.h>

#include <functional>

#include "outbox_folder.hpp"
#include "reader_fixture.hpp"

namespace {

using OutboxListTest = reader_test::ReaderTest;

std::string mailWith(const std::string& subject) {
  return "From: a@example.org\r\nSubject: " + subject + "\r\n\r\ntext\r\n";
}

void setModified(const std::string& path, std::time_t when) {
  utimbuf times{when, when};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

std::vector<std::string> namesOf(const reader::OutboxIndex& index) {
  std::vector<std::string> names;
  for (const reader::OutboxFile& file : index.files()) names.push_back(file.name);
  return names;
}

TEST_F(OutboxListTest, ListsTheOutboxNewestFirst) {
  // The relay's names carry the time it queued the mail (UTC) and its number: they decide,
  // whatever the files' own times say.
  for (const char* name : {"20261215-114000-9.eml", "20261215-114000-10.eml", "20261214-080000-3.eml",
                           "20261216-080000-11.eml"}) {
    write(outbox + "/" + name, mailWith(name));
    setModified(outbox + "/" + name, 4000000000);
  }
  // Any other name counts from when the file was last written: 2026-12-15 00:00 UTC falls
  // between the relay's mails of the 14th and the 15th.
  write(outbox + "/from-elsewhere.eml", mailWith("elsewhere"));
  setModified(outbox + "/from-elsewhere.eml", 1797292800);
  write(outbox + "/older.eml", mailWith("older"));
  setModified(outbox + "/older.eml", 1000);
  // Names that look like the relay's but are not a time count from the file too.
  write(outbox + "/20261399-114000-1.eml", mailWith("bad month"));
  setModified(outbox + "/20261399-114000-1.eml", 500);
  // Listed unread: what a file holds, even nothing, does not keep it out of the list.
  write(outbox + "/broken.eml", "");
  setModified(outbox + "/broken.eml", 400);
  // A link to another of the outbox's mails is one too; a link out of it is not.
  std::filesystem::create_symlink(outbox + "/older.eml", outbox + "/link-in.eml");
  write(home + "/outside.eml", mailWith("outside"));
  std::filesystem::create_symlink(home + "/outside.eml", outbox + "/link-out.eml");
  // Not mails of the outbox either.
  write(outbox + "/20261216-080000-12.eml.part", mailWith("half written"));
  std::filesystem::create_directories(outbox + "/folder.eml");

  reader::OutboxIndex index(outbox);
  index.rescan();
  EXPECT_EQ(namesOf(index),
            (std::vector<std::string>{"20261216-080000-11.eml", "20261215-114000-10.eml", "20261215-114000-9.eml",
                                      "from-elsewhere.eml", "20261214-080000-3.eml", "older.eml", "link-in.eml",
                                      "20261399-114000-1.eml", "broken.eml"}));
  EXPECT_EQ(index.find("from-elsewhere.eml"), 3);
  EXPECT_EQ(index.find("link-out.eml"), -1);

  reader::OutboxIndex missing(home + "/never-made");
  missing.rescan();
  EXPECT_TRUE(missing.files().empty());
}

TEST_F(OutboxListTest, FollowsTheFolderOneNameAtATime) {
  write(outbox + "/20261215-114000-1.eml", mailWith("first"));
  write(outbox + "/20261215-114001-2.eml", mailWith("second"));
  write(outbox + "/notes.eml", mailWith("notes"));
  setModified(outbox + "/notes.eml", 1000);
  reader::OutboxIndex index(outbox);
  index.rescan();

  struct Step {
    const char* what;
    std::function<void()> change;
    std::string name;
    long removed, inserted, rewritten;
  };
  const std::string part = outbox + "/20261215-114002-3.eml.part";
  const Step steps[] = {
      {"the relay writes a mail beside its final name", [&] { write(part, mailWith("third")); },
       "20261215-114002-3.eml.part", -1, -1, -1},
      {"and renames it into place", [&] { std::filesystem::rename(part, outbox + "/20261215-114002-3.eml"); },
       "20261215-114002-3.eml", -1, 0, -1},
      {"a mail written again in place", [&] { write(outbox + "/20261215-114000-1.eml", mailWith("first, again")); },
       "20261215-114000-1.eml", -1, -1, 2},
      {"a file of another program written again moves up",
       [&] {
         write(outbox + "/notes.eml", mailWith("notes, again"));
         setModified(outbox + "/notes.eml", 4000000000);
       },
       "notes.eml", 3, 0, -1},
      {"a mail removed", [&] { std::filesystem::remove(outbox + "/20261215-114001-2.eml"); },
       "20261215-114001-2.eml", 2, -1, -1},
      {"a name the folder never held", [] {}, "nothing.eml", -1, -1, -1},
      {"a mail replaced by a folder", [&] {
         std::filesystem::remove(outbox + "/20261215-114000-1.eml");
         std::filesystem::create_directories(outbox + "/20261215-114000-1.eml");
       },
       "20261215-114000-1.eml", 2, -1, -1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    reader::OutboxIndex::Change change = index.update(step.name);
    EXPECT_EQ(change.removed, step.removed);
    EXPECT_EQ(change.inserted, step.inserted);
    EXPECT_EQ(change.rewritten, step.rewritten);
    // Nothing seen twice changes anything.
    reader::OutboxIndex::Change again = index.update(step.name);
    EXPECT_EQ(again.removed + again.inserted + again.rewritten, -3);
    reader::OutboxIndex fresh(outbox);
    fresh.rescan();
    EXPECT_EQ(namesOf(index), namesOf(fresh));
  }
  EXPECT_EQ(namesOf(index), (std::vector<std::string>{"notes.eml", "20261215-114002-3.eml"}));
}

}  // namespace
