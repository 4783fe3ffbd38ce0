// Erasing an address from the outbox: its mails go, overwritten, half-written ones too; links,
// the bytes of a file under a second name, other names and other addresses' mails stay as
// they are.
#include "erasure.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace relay {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// fails when the file is gone.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(OutboxErasure, TheAddressesMailsGoAndNothingElseIsTouched) {
  // The process id keeps test programs running side by side apart; remove_all clears what an
  // aborted run with the same id left.
  fs::path dir = fs::temp_directory_path() / ("relay-erasure-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::path outbox = dir / "outbox";
  fs::create_directories(outbox);
  const std::string theirs = "From: Duskvane <noreply@duskvane.dusk>\r\nTo: <a@b.cd>\r\nSubject: x\r\n\r\nbody\r\n";
  // Each stream is a temporary, closed at the end of its statement, so the bytes are on file
  // before the erasure reads them.
  std::ofstream(outbox / "1-1.eml") << theirs;
  std::ofstream(outbox / "1-2.eml") << "To: <other@b.cd>\r\n\r\nTo: <a@b.cd>\r\n";  // in the body only
  // The cut falls right behind the closing bracket of the To: line, so the address has to be found
  // on a last line without a line end.
  std::ofstream(outbox / "1-3.eml.part") << theirs.substr(0, theirs.find("\r\nSubject"));  // cut short in its headers
  std::ofstream(outbox / "1-6.eml.part") << "To: <other@b.cd>\r\n";
  std::ofstream(dir / "elsewhere.eml") << theirs;
  fs::create_symlink(dir / "elsewhere.eml", outbox / "1-4.eml");
  // No angle brackets here, and blanks around the address: the predicate below compares exactly,
  // so it must be given the bare address.
  std::ofstream(outbox / "1-5.eml") << "to:   A@B.cd  \n\nfolded spelling, LF line ends\n";
  // A file elsewhere given a second name in the outbox: someone else's bytes.
  const std::string outside = "To: <a@b.cd>\r\n\r\nsomeone's own file\r\n";
  std::ofstream(dir / "outside") << outside;
  fs::create_hard_link(dir / "outside", outbox / "1-7.eml");

  // Removed are 1-1, 1-3, 1-5 and 1-7. The last counts although only its name in the outbox goes
  // and its bytes stay.
  auto erasure = eraseFromOutbox(outbox.string(), [](const std::string& r) { return r == "a@b.cd" || r == "A@B.cd"; });
  EXPECT_EQ(erasure.removed, 4);
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(erasure.problems.empty()) << erasure.problems.front();
  for (const char* name : {"1-1.eml", "1-3.eml.part", "1-5.eml", "1-7.eml"})
    EXPECT_FALSE(fs::exists(outbox / name)) << name;
  EXPECT_EQ(contents(dir / "outside"), outside) << "overwritten through its second name";
  EXPECT_EQ(erasure.linkedElsewhere, std::vector<std::string>{"1-7.eml"});
  EXPECT_TRUE(fs::exists(outbox / "1-2.eml"));
  EXPECT_TRUE(fs::exists(outbox / "1-6.eml.part")) << "another address's mail being written";
  EXPECT_TRUE(fs::is_symlink(outbox / "1-4.eml"));
  // The link's target names the address too, so a scan that followed links would have matched it.
  EXPECT_EQ(contents(dir / "elsewhere.eml"), theirs) << "a link was followed";

  // The predicate accepts every address, so only the missing directory can keep this call from
  // erasing.
  EXPECT_EQ(eraseFromOutbox((dir / "none").string(), [](const std::string&) { return true; }).problems.size(), 0u)
      << "no outbox, nothing to erase";
  fs::remove_all(dir);
}

TEST(OutboxErasure, HalfWrittenMailsAreRemovedAndNothingElse) {
  fs::path dir = fs::temp_directory_path() / ("relay-interrupted-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::path outbox = dir / "outbox";
  fs::create_directories(outbox);
  const std::string mail = "To: <a@b.cd>\r\n\r\nbody\r\n";
  std::ofstream(outbox / "1-1.eml.part") << mail;
  // With no To: line to go by, this one can only be recognised by its name.
  std::ofstream(outbox / "1-2.eml.part");  // created, nothing written yet
  std::ofstream(outbox / "1-3.eml") << mail;
  // Ends in .part but not in .eml.part, so it has to stay although it holds a mail.
  std::ofstream(outbox / "notes.part") << mail;
  std::ofstream(dir / "elsewhere") << mail;
  fs::create_symlink(dir / "elsewhere", outbox / "1-4.eml.part");
  fs::create_hard_link(dir / "elsewhere", outbox / "1-5.eml.part");

  OutboxErasure removed = removeInterruptedMails(outbox.string());
  // 1-1, 1-2 and 1-5: the second name is removed and counted, the symbolic link is not.
  EXPECT_EQ(removed.removed, 3);
  EXPECT_TRUE(removed.problems.empty()) << removed.problems.front();
  for (const char* gone : {"1-1.eml.part", "1-2.eml.part", "1-5.eml.part"})
    EXPECT_FALSE(fs::exists(outbox / gone)) << gone;
  EXPECT_EQ(contents(outbox / "1-3.eml"), mail);
  EXPECT_EQ(contents(outbox / "notes.part"), mail);
  EXPECT_TRUE(fs::is_symlink(outbox / "1-4.eml.part"));
  EXPECT_EQ(contents(dir / "elsewhere"), mail) << "written through a link or a second name";
  EXPECT_EQ(removeInterruptedMails((dir / "none").string()).problems.size(), 0u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace relay
