// duskvaneos-mail --print: the outbox's mails decoded, whoever wrote them, and every other
// file refused.
#include <unistd.h>

#include <ctime>

#include "mail_message.hpp"
#include "mail_reading.hpp"
#include "reader_fixture.hpp"

namespace {

using reader_test::Finished;
using PrintTest = reader_test::ReaderTest;

const std::time_t kSent = 1797334800;  // 2026-12-15 11:40 UTC, 19:40 in the tests' zone

// Each mail is composed by the relay's own code, and the expected text is filled from the same
// templates, so a changed template moves both sides together. What stays fixed here is the frame
// around it: the four header lines, their order, the blank line and the body below.
TEST_F(PrintTest, PrintsEachStoryMailAsTheRelayWroteIt) {
  // A sender's name long enough to take several encoded words, each read whole.
  const relay::Sender sender{"noreply@duskvane.dusk", "暮羽科技 Duskvane 人事部门与招聘委员会"};
  // The markup in the name shows that the reader prints such text as it stands. Only scenario 4
  // passes a name and a form of address; the other three get empty strings.
  const std::string name = "<b>林晓</b> & 小雨";
  for (int scenario = 1; scenario <= 4; ++scenario) {
    SCOPED_TRACE("scenario " + std::to_string(scenario));
    relay::MailRequest request{"player@example.org", scenario, scenario == 4 ? name : "", scenario == 4 ? "女士" : ""};
    std::string path = outbox + "/20261215-114000-" + std::to_string(scenario) + ".eml";
    write(path, relay::composeMail(request, sender, "2qyAQc", kSent).message);

    const relay::MailTemplate& mail = relay::templateFor(scenario);
    std::map<std::string, std::string> values = {{"date", "2026-12-15"},
                                                 {"addressee", relay::addresseeOf(request.name, request.sex)},
                                                 {"code", "2qyAQc"},
                                                 {"expression", relay::calculatorExpression()}};
    std::string text = relay::fillTemplate(mail.body, values);
    // The printed text ends in a line end even where the template does not, so one is added at
    // most once. Calling back() needs a body that is not empty.
    if (text.back() != '\n') text += '\n';
    Finished printed = run({"--print", path});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out,
              "发件人：暮羽科技 Duskvane 人事部门与招聘委员会 <noreply@duskvane.dusk>\n"
              "收件人：player@example.org\n"
              "日期：2026年12月15日 19:40\n"
              "主题：" +
                  relay::fillTemplate(mail.subject, values) + "\n\n" + text);
    if (scenario == 4) {
      // Tags and the ampersand must come out neither stripped nor escaped, with the form of
      // address joined straight to the name.
      EXPECT_NE(printed.out.find("<b>林晓</b> & 小雨女士，您好："), std::string::npos);
    }
  }
  // The numbered lines of the ending keep their indentation.
  EXPECT_NE(run({"--print", outbox + "/20261215-114000-4.eml"}).out.find("\n  1. "), std::string::npos);
}

// These mails are written out byte by byte instead of being composed by the relay, so the decoding
// is checked against fixed text.
TEST_F(PrintTest, PrintsMailsOtherProgramsLeaveInTheOutbox) {
  struct Case {
    const char* name;
    std::string mail;
    std::string printed;
  };
  // In the first mail the two bytes B5 C4 of one character fall on either side of a soft break, so
  // the lines must be joined before the bytes are converted from GB18030; =3D comes out as a plain
  // equals sign. In the second the HTML part comes first and is still passed over, and 03:05 at
  // -0800 is 11:05 UTC, so 19:05 at UTC+8. The third has no date or subject and gets a placeholder
  // for each, while a missing sender name leaves the bare address. Line ends are printed as a
  // single \n throughout.
  const Case cases[] = {
      {"GB18030, quoted-printable, a soft break inside a character",
       "From: =?GB18030?Q?=C8=CB=CA=C2=B2=BF?= <hr@example.org>\r\n"
       "To: =?GB18030?B?wdbP/g==?= <player@example.org>\r\n"
       "Subject: =?GB18030?B?xLrT8NXQxrg=?=\r\n"
       "Date: Tue, 15 Dec 2026 11:40:00 +0000\r\n"
       "MIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=GB18030\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
       "=C1=D6=CF=FE=A3=BA\r\n\r\n"
       "    =D5=E2=D2=BB=B6=CE=CB=F5=BD=F8=CB=C4=B8=F1=A3=AC=CA=C7=B4=D3=B1=F0=B5=\r\n"
       "=C4=D3=CA=BC=FE=B3=CC=D0=F2=D7=AA=C0=B4=B5=C4=A1=A3\r\n"
       "=BC=DB=B8=F1 =3D 100 =D4=AA\r\n",
       "发件人：人事部 <hr@example.org>\n"
       "收件人：林晓 <player@example.org>\n"
       "日期：2026年12月15日 19:40\n"
       "主题：暮羽招聘\n\n"
       "林晓：\n\n    这一段缩进四格，是从别的邮件程序转来的。\n价格 = 100 元\n"},
      {"HTML beside the text: only the text is shown",
       "From: Someone <someone@example.org>\r\n"
       "To: player@example.org\r\n"
       "Subject: plain and html\r\n"
       "Date: Tue, 15 Dec 2026 03:05:00 -0800\r\n"
       "MIME-Version: 1.0\r\n"
       "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n"
       "--b1\r\n"
       "Content-Type: text/html; charset=UTF-8\r\n\r\n"
       "<p>HTML <script>alert(1)</script><img src=\"http://example.org/x.png\"></p>\r\n"
       "--b1\r\n"
       "Content-Type: text/plain; charset=UTF-8\r\n"
       "Content-Transfer-Encoding: 8bit\r\n\r\n"
       "纯文本 <a href=\"http://example.org\">不是链接</a>\r\n"
       "--b1--\r\n",
       "发件人：Someone <someone@example.org>\n"
       "收件人：player@example.org\n"
       "日期：2026年12月15日 19:05\n"
       "主题：plain and html\n\n"
       "纯文本 <a href=\"http://example.org\">不是链接</a>\n"},
      {"no date, no sender name, no subject", "From: someone@example.org\r\nTo: player@example.org\r\n\r\nbody\r\n",
       "发件人：someone@example.org\n"
       "收件人：player@example.org\n"
       "日期：（日期不明）\n"
       "主题：（无主题）\n\n"
       "body\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten in each round, so a case sees only its own bytes.
    write(outbox + "/other.eml", c.mail);
    Finished printed = run({"--print", outbox + "/other.eml"});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, c.printed);
  }
}

// Each path fails for one stated reason, and the mail behind it must not leak into the output.
TEST_F(PrintTest, RefusesEverythingButTheOutboxsMails) {
  // This is a well-formed mail, so a refusal has to come from where the file is or what it is, not
  // from its content.
  const std::string secret = "From: a@example.org\r\nSubject: secret\r\n\r\nnot for the reader\r\n";
  const std::string elsewhere = home + "/elsewhere";
  write(elsewhere + "/outside.eml", secret);
  // It lies in the outbox's parent folder, one step up, where a path with ".." can reach it from
  // the outbox.
  write(home + "/state/duskvaneos-relay/beside.eml", secret);
  write(outbox + "/notes.txt", secret);
  std::filesystem::create_directories(outbox + "/folder.eml");
  // Both links have names inside the outbox but lead out of it, one to a file and one to a whole
  // folder. A check on the path's text alone would let them through, so the place they resolve to
  // has to count.
  std::filesystem::create_symlink(elsewhere + "/outside.eml", outbox + "/link-out.eml");
  std::filesystem::create_symlink(elsewhere, outbox + "/sub");
  struct Case {
    std::string path;
    const char* reason;
  };
  // The reasons also fix which check speaks first: /dev/null is outside the outbox too, yet it is
  // reported as not being an .eml file. A folder whose name ends in .eml gets that same answer, so
  // the name alone is not enough.
  const Case cases[] = {
      {elsewhere + "/outside.eml", "它不在邮件文件夹里"}, {outbox + "/link-out.eml", "它不在邮件文件夹里"},
      {outbox + "/../beside.eml", "它不在邮件文件夹里"},  {outbox + "/sub/outside.eml", "它不在邮件文件夹里"},
      {outbox + "/notes.txt", "它不是 .eml 邮件文件"},      {outbox + "/folder.eml", "它不是 .eml 邮件文件"},
      {outbox + "/missing.eml", "找不到这个文件"},          {"/dev/null", "它不是 .eml 邮件文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Finished refused = run({"--print", c.path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    // The path appears in the message as it was given, with its ".." or link name, not in its
    // resolved form.
    EXPECT_NE(refused.err.find("无法打开 " + c.path + "：" + c.reason), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("只打开邮件文件夹 " + outbox + " 里的 .eml 邮件"), std::string::npos) << refused.err;
  }
  // A relative path is read from where the reader was started, like any other.
  write(outbox + "/kept.eml", secret);
  EXPECT_EQ(run({"--print", "kept.eml"}, outbox).status, 0);
  // From the outbox this leads up, back in and up again, ending at beside.eml in the parent
  // folder. That file exists, so the refusal is about its place.
  EXPECT_EQ(run({"--print", "../outbox/../beside.eml"}, outbox).status, 1);
}

TEST_F(PrintTest, RefusesMailsOverOneMegabyteAndPrintsThoseUpToIt) {
  // These headers take 37 bytes, which the cases below subtract so that the size of the whole
  // file, not of the body, lands on the limit.
  const std::string head = "From: a@example.org\r\nSubject: big\r\n\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char* refusal;  // empty: printed
  };
  // With a limit of 1048576 bytes the first body is 1048539 characters long and the second one
  // more. A file just over the limit is reported in exact bytes, because rounded to megabytes it
  // would seem to fit; the 20 MB one is given in megabytes. Its bulk is in a header, so the limit
  // covers headers as well as text.
  const Case cases[] = {
      {"exactly 1 MiB", head + std::string(reader::kMaxMailBytes - head.size(), 'x'), ""},
      {"one byte more", head + std::string(reader::kMaxMailBytes + 1 - head.size(), 'x'),
       "它有 1048577 字节，超过了 1 MB 的上限。"},
      {"a 20 MB subject", "Subject: " + std::string(20 << 20, 's') + "\r\n\r\ntext\r\n",
       "它有 20.0 MB，超过了 1 MB 的上限。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = outbox + "/big.eml";
    write(path, c.bytes);
    Finished printed = run({"--print", path});
    if (*c.refusal == 0) {
      EXPECT_EQ(printed.status, 0) << printed.err;
      // Only the length is compared, so a failure shows two numbers and not a megabyte of text.
      // The final 1 is the line end the reader adds, since this body has none.
      EXPECT_EQ(printed.out.size(), std::string("发件人：a@example.org\n收件人：（未知）\n日期：（日期不明）\n主题：big\n\n").size() +
                                        reader::kMaxMailBytes - head.size() + 1);
    } else {
      EXPECT_EQ(printed.status, 1);
      EXPECT_EQ(printed.out, "");
      EXPECT_NE(printed.err.find("无法打开 " + path + "：" + c.refusal), std::string::npos) << printed.err;
      EXPECT_NE(printed.err.find("只打开不超过 1 MB 的邮件"), std::string::npos) << printed.err;
    }
  }
}

TEST_F(PrintTest, PrintsNothingThatDrivesTheTerminal) {
  // Escape sequences in the headers or the text would move the cursor, retitle the terminal
  // or worse; tabs and line ends in the text are kept.
  write(outbox + "/escapes.eml",
        "From: =?UTF-8?B?G1sxbUV2aWwbWzBtBw==?= <a@example.org>\r\n"  // ESC[1mEvil ESC[0m BEL
        "Subject: =?UTF-8?Q?two=0Alines=1B]0;retitled=07?=\r\n\r\n"
        "col\tumn\r\n\x1b[31mred\x1b[0m\x07\r\n");
  Finished printed = run({"--print", outbox + "/escapes.eml"});
  EXPECT_EQ(printed.status, 0) << printed.err;
  // In a header a run of control characters becomes one space, and those at either end vanish: the
  // BEL after the subject leaves nothing. In the text each one becomes U+FFFD instead. Either way
  // the rest of the sequence, such as [31m, stays visible as harmless characters.
  EXPECT_EQ(printed.out,
            "发件人：[1mEvil [0m <a@example.org>\n"
            "收件人：（未知）\n"
            "日期：（日期不明）\n"
            "主题：two lines ]0;retitled\n\n"
            "col\tumn\n\uFFFD[31mred\uFFFD[0m\uFFFD\n");
}

TEST_F(PrintTest, ReportsAMailItCannotRead) {
  // An empty file is no mail at all, and a mail with only an HTML part has no text to show. Both
  // end in the same error, so HTML is not printed as a substitute.
  for (const char* broken : {"", "From: a@example.org\r\nContent-Type: text/html\r\n\r\n<p>only html</p>\r\n"}) {
    write(outbox + "/broken.eml", broken);
    Finished failed = run({"--print", outbox + "/broken.eml"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_NE(failed.err.find("无法读取这封邮件（" + outbox + "/broken.eml）"), std::string::npos) << failed.err;
  }
}

// A mail outside the reader's outbox is refused, so printing one from a given folder proves that
// the reader chose that folder.
TEST_F(PrintTest, FindsTheOutboxAsTheRelayDoes) {
  const std::string mail = "From: a@example.org\r\nSubject: found\r\n\r\ntext\r\n";
  write(home + "/settings.json", "{\"outbox_dir\": \"" + home + "/configured\"}");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> options;
    std::string folder;
  };
  // An empty XDG_STATE_HOME counts as unset and leads to .local/state under HOME. The data folder
  // gets "/outbox" appended, while the outbox variable and the settings file name the folder
  // itself. In the last three cases XDG_STATE_HOME is still set, so they also show that it gives
  // way.
  const Case cases[] = {
      {"XDG_STATE_HOME", {}, {}, home + "/state/duskvaneos-relay/outbox"},
      {"the home folder", {{"XDG_STATE_HOME", ""}}, {}, home + "/.local/state/duskvaneos-relay/outbox"},
      {"DUSKVANE_RELAY_DATA_DIR", {{"DUSKVANE_RELAY_DATA_DIR", home + "/data-dir"}}, {}, home + "/data-dir/outbox"},
      {"DUSKVANE_RELAY_OUTBOX_DIR", {{"DUSKVANE_RELAY_OUTBOX_DIR", home + "/outbox-dir"}}, {}, home + "/outbox-dir"},
      {"--config", {}, {"--config", home + "/settings.json"}, home + "/configured"},
  };
  const auto saved = env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // run() hands the fixture's env to the program, so without this reset one case's variables
    // would decide the folder of the next.
    env = saved;
    for (const auto& [key, value] : c.env) env[key] = value;
    write(c.folder + "/found.eml", mail);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--print", c.folder + "/found.eml"});
    Finished printed = run(args);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_NE(printed.out.find("主题：found\n"), std::string::npos);
    std::filesystem::remove(c.folder + "/found.eml");
  }
  env = saved;
  // Neither file exists. Status 2 instead of 1 shows that the broken settings are reported, not
  // the missing mail.
  Finished bad = run({"--config", home + "/missing.json", "--print", outbox + "/x.eml"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("设置有误"), std::string::npos) << bad.err;
}

TEST_F(PrintTest, SpeaksTheLanguageItsEnvironmentAsksFor) {
  // The mail has no recipient and no subject, so the placeholders are checked in each language
  // along with the field names.
  const std::string mail = outbox + "/20261215-114000-1.eml", missing = outbox + "/missing.eml";
  write(mail, "From: Duskvane <noreply@duskvane.dusk>\r\nDate: Tue, 15 Dec 2026 11:40:00 +0000\r\n\r\n您好\r\n");
  struct Words {
    std::string printed;  // the fields; the mail's own text stays as it is
    std::string refused;  // why a file is not opened
  };
  // The date's form changes with the language too, but the hour stays 19:40 and the mail's Chinese
  // text is left alone even in English.
  const std::map<std::string, Words> words = {
      {"zh-Hans",
       {"发件人：Duskvane <noreply@duskvane.dusk>\n收件人：（未知）\n日期：2026年12月15日 "
        "19:40\n主题：（无主题）\n\n您好\n",
        "无法打开 " + missing + "：找不到这个文件。\nDuskvaneOS 邮件只打开邮件文件夹 " + outbox + " 里的 .eml 邮件。"}},
      {"zh-Hant",
       {"寄件者：Duskvane <noreply@duskvane.dusk>\n收件者：（未知）\n日期：2026年12月15日 "
        "19:40\n主旨：（無主旨）\n\n您好\n",
        "無法開啟 " + missing + "：找不到這個檔案。\nDuskvaneOS 郵件只打開郵件資料夾 " + outbox + " 裡的 .eml 郵件。"}},
      {"en",
       {"From: Duskvane <noreply@duskvane.dusk>\nTo: (unknown)\nDate: 2026-12-15 19:40\nSubject: (no "
        "subject)\n\n您好\n",
        "Cannot open " + missing +
            ": there is no such file.\nDuskvaneOS Mail opens only the .eml mails in the mail folder " + outbox + "."}},
  };
  // Taiwan and Hong Kong get Traditional Chinese, and a language the reader lacks, such as German,
  // falls back to English. LANGUAGE and LC_ALL each win over LANG, and of the list zh_TW:en the
  // first entry is taken.
  struct Case {
    std::map<std::string, std::string> env;
    const char* language;
  };
  // None of these locales need exist on the system.
  const Case cases[] = {
      {{{"LANG", "zh_CN.UTF-8"}}, "zh-Hans"},
      {{{"LANG", "zh_TW.UTF-8"}}, "zh-Hant"},
      {{{"LANG", "zh_HK"}}, "zh-Hant"},
      {{{"LANG", "en_US.UTF-8"}}, "en"},
      {{{"LANG", "C.UTF-8"}}, "en"},
      {{{"LANG", "de_DE.UTF-8"}}, "en"},
      {{{"LANGUAGE", "zh_TW:en"}, {"LANG", "en_US.UTF-8"}}, "zh-Hant"},
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, "en"},
  };
  const auto saved = env;
  for (const Case& c : cases) {
    env = saved;
    // The fixture sets LANG to Chinese; it is dropped so that a case runs with just the language
    // variables it names.
    env.erase("LANG");
    std::string described;
    for (const auto& [key, value] : c.env) {
      env[key] = value;
      described += key + "=" + value + " ";
    }
    SCOPED_TRACE(described);
    const Words& expected = words.at(c.language);
    Finished printed = run({"--print", mail});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, expected.printed);
    Finished refused = run({"--print", missing});
    EXPECT_EQ(refused.status, 1);
    // The whole of the error output is compared, so a stray warning about a locale the system
    // lacks would fail the test as well.
    EXPECT_EQ(refused.err, "duskvaneos-mail: " + expected.refused + "\n");
  }
  env = saved;
}

TEST_F(PrintTest, AnswersVersionHelpAndMisuse) {
  EXPECT_EQ(run({"--version"}).out, "duskvaneos-mail 0.1.0\n");
  Finished help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--print", "--config", "[邮件.eml]", "DUSKVANE_RELAY_OUTBOX_DIR"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  Finished bare = run({"--print"});
  // Misuse of the command line ends with 2, whereas a mail that is refused or cannot be read ends
  // with 1.
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.err.find("--print 要指明一封邮件"), std::string::npos);
  write(outbox + "/a.eml", "From: a@example.org\r\n\r\na\r\n");
  // The file is a readable mail, so it is the second argument alone that makes this a misuse.
  EXPECT_EQ(run({"--print", outbox + "/a.eml", outbox + "/a.eml"}).status, 2);
}

}  // namespace
