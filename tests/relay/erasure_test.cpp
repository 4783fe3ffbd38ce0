// Erasing an address from the outbox: its mails go, overwritten; links, other names and
// other addresses' mails stay as they are.
#include "erasure.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace relay {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(OutboxErasure, TheAddressesMailsGoAndNothingElseIsTouched) {
  fs::path dir = fs::temp_directory_path() / ("relay-erasure-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::path outbox = dir / "outbox";
  fs::create_directories(outbox);
  const std::string theirs = "From: Duskvane <noreply@duskvane.dusk>\r\nTo: <a@b.cd>\r\nSubject: x\r\n\r\nbody\r\n";
  std::ofstream(outbox / "1-1.eml") << theirs;
  std::ofstream(outbox / "1-2.eml") << "To: <other@b.cd>\r\n\r\nTo: <a@b.cd>\r\n";  // in the body only
  std::ofstream(outbox / "1-3.eml.part") << theirs;
  std::ofstream(dir / "elsewhere.eml") << theirs;
  fs::create_symlink(dir / "elsewhere.eml", outbox / "1-4.eml");
  std::ofstream(outbox / "1-5.eml") << "to:   A@B.cd  \n\nfolded spelling, LF line ends\n";
  // A second name of a mail's file shows what became of its bytes.
  fs::create_hard_link(outbox / "1-1.eml", dir / "second-name");

  auto erasure = eraseFromOutbox(outbox.string(), [](const std::string& r) { return r == "a@b.cd" || r == "A@B.cd"; });
  EXPECT_EQ(erasure.removed, 2);
  EXPECT_TRUE(erasure.problems.empty()) << erasure.problems.front();
  EXPECT_FALSE(fs::exists(outbox / "1-1.eml"));
  EXPECT_FALSE(fs::exists(outbox / "1-5.eml"));
  EXPECT_EQ(contents(dir / "second-name"), std::string(theirs.size(), '\0')) << "not overwritten";
  EXPECT_TRUE(fs::exists(outbox / "1-2.eml"));
  EXPECT_EQ(contents(outbox / "1-3.eml.part"), theirs) << "not a mail's name";
  EXPECT_TRUE(fs::is_symlink(outbox / "1-4.eml"));
  EXPECT_EQ(contents(dir / "elsewhere.eml"), theirs) << "a link was followed";

  EXPECT_EQ(eraseFromOutbox((dir / "none").string(), [](const std::string&) { return true; }).problems.size(), 0u)
      << "no outbox, nothing to erase";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace relay
