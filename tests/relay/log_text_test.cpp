/*
 * Checks how text from outside is made fit for a log: logText quotes and escapes a single value,
 * while logWords cleans a whole message that may already contain such quoted values. A table fixes
 * the exact output for control characters, broken UTF-8, invisible characters and the length cap.
 * A run over random byte mixtures then checks the general rule with onlyVisible, which decodes the
 * result again and accepts nothing but visible characters.
 */
#include "log_text.hpp"

#include <gtest/gtest.h>

#include <random>

#include "validation.hpp"

namespace relay {
namespace {

// What a log line may hold: printable ASCII and whole, visible UTF-8 characters.
bool onlyVisible(const std::string& text) {
  // The step is the length of the decoded character, so there is no increment here. Ill-formed
  // input returns before its length is used.
  for (std::size_t i = 0; i < text.size();) {
    auto [c, length] = decodeUtf8At(text, i);
    if (c == kIllFormed || c < 0x20 || c == 0x7F || isInvisible(c)) return false;
    i += length;
  }
  return true;
}

TEST(LogText, QuotesAndEscapesWhatCouldBreakOrFakeALine) {
  // One byte short of the cap of 200, so whatever follows has to fit in a single byte. An escaped
  // \xFF takes four and 李 takes three; both are dropped whole and replaced by the mark. The quotes
  // and the "…" do not count towards the cap.
  const std::string a199(199, 'a');
  struct Case {
    const char* what;
    std::string text;
    std::string logged;
  } cases[] = {
      {"plain", "/send-email", R"("/send-email")"},
      {"empty", "", R"("")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"a byte that is no UTF-8", "x\xFFy", R"("x\xFFy")"},
      {"a lone continuation byte", "\x80", R"("\x80")"},
      {"an overlong slash", "\xC0\xAF", R"("\xC0\xAF")"},
      {"a surrogate in UTF-8", "\xED\xA0\x80", R"("\xED\xA0\x80")"},
      {"a sequence cut short", "\xE2\x80", R"("\xE2\x80")"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", R"("\xF4\x90\x80\x80")"},
      {"a line break and a made-up record", "x\r\nrequest 1.2.3.4 \"GET\" \"/\" 200",
       R"("x\x0D\x0Arequest 1.2.3.4 \"GET\" \"/\" 200")"},
      {"tab, escape and DEL", "\t\x1B\x7F", R"("\x09\x1B\x7F")"},
      {"right-to-left override",
       "abc\xE2\x80\xAE"
       "fdp.exe",
       R"("abc\u{202E}fdp.exe")"},
      {"Arabic letter mark and isolates", "\xD8\x9C\xE2\x81\xA6\xE2\x81\xA9", R"("\u{061C}\u{2066}\u{2069}")"},
      {"zero width space and byte order mark",
       "a\xE2\x80\x8B"
       "b\xEF\xBB\xBF",
       R"("a\u{200B}b\u{FEFF}")"},
      {"soft hyphen",
       "a\xC2\xAD"
       "b",
       R"("a\u{00AD}b")"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       R"("a\u{2028}b")"},
      {"next line, a C1 control",
       "a\xC2\x85"
       "b",
       R"("a\u{0085}b")"},
      {"a tag character", "\xF3\xA0\x80\x81", R"("\u{E0001}")"},
      {"Chinese and accents stay", "李四先生 café", R"("李四先生 café")"},
      {"long text is cut and marked", std::string(300, 'a'), "\"" + std::string(200, 'a') + "\"…"},
      {"exactly the cap is not cut", std::string(200, 'a'), "\"" + std::string(200, 'a') + "\""},
      {"the cut keeps an escape whole", a199 + "\xFF", "\"" + a199 + "\"…"},
      {"the cut keeps a character whole", a199 + "李", "\"" + a199 + "\"…"},
  };
  for (const auto& c : cases) EXPECT_EQ(logText(c.text), c.logged) << c.what;
}

// logWords must not escape a second time what logText has already escaped: the quotes and
// backslashes stay as they are, and only raw control bytes and broken UTF-8 are rewritten. Its own
// cap is 400, and it adds no quotes.
TEST(LogText, TheRelaysOwnWordsKeepTheirQuotedParts) {
  std::string words = "origin " + logText("a\"\xE2\x80\xAE\n") + " not allowed";
  EXPECT_EQ(logWords(words), R"(origin "a\"\u{202E}\x0A" not allowed)");
  EXPECT_EQ(logWords("bad\nline\xFF"), R"(bad\x0Aline\xFF)");
  EXPECT_EQ(logWords(std::string(500, 'b')), std::string(400, 'b') + "…");
}

TEST(LogText, WhateverTheBytesTheResultIsOneVisibleLine) {
  // The fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 random(7);
  // Bytes around the edges of UTF-8 and the invisible characters, mixed at random.
  const std::string pieces[] = {"\xE2\x80", "\xAE", "\x80", "\xC2", "\x85", "\xED", "\xA0", "\xF4", "\x90",
                                "\xFF",     "\n",   "\"",   "\\",   "a",    "李",   "\xEF", "\xBB", "\xBF"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Between 0 and 11 pieces are joined; the empty text is among the inputs.
    for (int n = random() % 12; n > 0; --n) text += pieces[random() % std::size(pieces)];
    // The low cap makes cuts frequent: eleven lone \xFF bytes alone would need 44 characters. A
    // cut through a character would show up as ill-formed in onlyVisible.
    std::string logged = logText(text, 40);
    ASSERT_TRUE(onlyVisible(logged)) << logged;
    ASSERT_EQ(logged.front(), '"');
  }
}

}  // namespace
}  // namespace relay
