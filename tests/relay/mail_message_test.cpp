/*
 * Composes mails in memory, with no relay or server, and checks their headers and text. Most tests
 * pass a request, the sender, a verification code and a time to composeMail, then take the message
 * apart with split() into headers and body. The facts the player needs, the form of address and
 * the language are looked for in the result, and header encoding is tested both through whole
 * mails and by direct calls. The last tests cover the verification code and the filling of
 * templates by themselves.
 */
#include "mail_message.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "mail_text.hpp"

namespace relay {
namespace {

const Sender kFrom{"noreply@duskvane.dusk", "Duskvane"};

// A player cannot go on without these facts, so each is searched for literally in the composed
// body.
TEST(MailMessage, EachScenarioCarriesItsStoryFacts) {
  // The expression is read from the settings file instead of being repeated here, so the mail and
  // the configured answer cannot drift apart unnoticed.
  std::ifstream settingsFile(std::string(DUSKVANE_SOURCE_DIR) + "/config/settings.json");
  nlohmann::json settings = nlohmann::json::parse(settingsFile);
  const std::string expression = settings["answers"]["calculatorExpression"];

  auto mail1 = split(composeMail({"a@b.cd", 1, "", ""}, kFrom, "Ab3dEf", 0).message);
  EXPECT_NE(mail1.body.find("Ab3dEf"), std::string::npos);
  auto mail2 = split(composeMail({"a@b.cd", 2, "", ""}, kFrom, "", 0).message);
  EXPECT_NE(mail2.body.find(expression), std::string::npos) << "mail 2 must carry the exact expression";
  auto mail3 = split(composeMail({"a@b.cd", 3, "", ""}, kFrom, "", 0).message);
  for (const char* fact : {"金毛巡回犬", "http://brw.dogintroduce.dusk", "CHARACTERS.IMG", "shudu.IMG", "DOWNLOAD.ZIP"})
    EXPECT_NE(mail3.body.find(fact), std::string::npos) << fact;
  auto mail4 = split(composeMail({"a@b.cd", 4, "李四", "先生"}, kFrom, "", 0).message);
  EXPECT_NE(mail4.body.find("李四先生"), std::string::npos);
  // A leftover "{{" means that a template names a variable composeMail gave no value for.
  for (const auto* mail : {&mail1, &mail2, &mail3, &mail4}) {
    EXPECT_EQ(mail->body.find("{{"), std::string::npos) << "an unfilled variable";
    EXPECT_FALSE(subjectOf(mail->headers).empty());
  }
}

// Without a language the salutation follows the name. 其他 and an empty salutation leave the name
// alone, and an empty name leaves the salutation alone. A space is put between two Latin words, as
// in "John Mr.", but not after a Chinese name, as in "张三Mr.".
TEST(MailMessage, TheEndingAddressesThePlayerByNameAndSalutation) {
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"李四", "先生"}, "李四先生"}, {{"王五", "女士"}, "王五女士"}, {{"张三", "其他"}, "张三"},
      {{"张三", ""}, "张三"},         {{"John", "Mr."}, "John Mr."},  {{"张三", "Mr."}, "张三Mr."},
      {{"", "女士"}, "女士"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(addresseeOf(input.first, input.second), want);
  auto mail = split(composeMail({"a@b.cd", 4, "张三", "其他"}, kFrom, "", 0).message);
  EXPECT_NE(mail.body.find("张三，您好："), std::string::npos);
}

// What mails 2 and 3 alone tell the player must reach an English player as well.
TEST(MailMessage, TheEnglishMailsCarryTheSameStoryFacts) {
  // Returns just the body, as the English facts are all in the text. The same code is passed for
  // each scenario, though only the first is checked for it.
  auto english = [](int scenario, const std::string& name = "", const std::string& sex = "") {
    return split(composeMail({"a@b.cd", scenario, name, sex, Language::english}, kFrom, "Ab3dEf", 0).message).body;
  };
  // The line breaks on both sides pin the code to a line of its own, where it can be read and
  // copied without other text.
  EXPECT_NE(english(1).find("\r\n        Ab3dEf\r\n"), std::string::npos);
  std::string mail2 = english(2);
  EXPECT_NE(mail2.find("Diagnostic code:\r\n    " + calculatorExpression() + "\r\n"), std::string::npos) << mail2;
  EXPECT_NE(mail2.find("calculator"), std::string::npos);
  std::string mail3 = english(3);
  for (const char* fact :
       {"http://brw.dogintroduce.dusk", "\"Golden Retriever\"", "twelve times", "within two seconds", "DOWNLOAD.ZIP",
        "CHARACTERS.IMG", "c2VjcmV0.ZIP", "shudu.IMG", "Ricky", "solved sudoku", "row by row, left to right", "decoder",
        "first the nine decoded digits", "then the nine letters, in the same order"})
    EXPECT_NE(mail3.find(fact), std::string::npos) << fact;
  EXPECT_NE(english(4, "Parker", "Mr.").find("Dear Mr. Parker,\r\n"), std::string::npos);
  for (int scenario = 1; scenario <= 4; ++scenario) {
    std::string body = english(scenario, "Parker", scenario == 4 ? "Mr." : "");
    EXPECT_EQ(body.find("{{"), std::string::npos) << "scenario " << scenario << ": an unfilled variable";
    // The loop variable is unsigned, because as a signed char a byte from 0x80 up would be
    // negative and pass the comparison.
    for (unsigned char c : body) ASSERT_LT(c, 0x80) << "scenario " << scenario << " is not all English";
  }
}

// The English form asks for "Mr./Ms./Other" and a name; the Traditional one for what the
// Simplified one does, converted (the three words are the same in both).
TEST(MailMessage, EachLanguageAddressesThePlayerAsItsFormAsks) {
  struct AddresseeCase {
    const char* name;
    const char* salutation;
    Language language;
    const char* want;
  };
  // English puts the salutation first, trims both parts and drops "Other" in any case of letters,
  // but only as the whole word: "Others" stays. Each language knows only its own word for it, so
  // 其他 is kept in English and "Other" in Traditional Chinese.
  const AddresseeCase cases[] = {
      {"Parker", "Mr.", Language::english, "Mr. Parker"},
      {"Geoffrey Parker", "Ms.", Language::english, "Ms. Geoffrey Parker"},
      {"  Parker ", " Mr.  ", Language::english, "Mr. Parker"},
      {"Parker", "Other", Language::english, "Parker"},
      {"Parker", " oTHER ", Language::english, "Parker"},
      {"Parker", "", Language::english, "Parker"},
      {"Parker", "   ", Language::english, "Parker"},
      {"Parker", "Others", Language::english, "Others Parker"},
      {"Parker", "其他", Language::english, "其他 Parker"},
      {"李四", "Dr.", Language::english, "Dr. 李四"},
      {"", "Ms.", Language::english, "Ms."},
      {"李四", "先生", Language::traditionalChinese, "李四先生"},
      {"張三", "其他", Language::traditionalChinese, "張三"},
      {"John", "Mr.", Language::traditionalChinese, "John Mr."},
      {"Parker", "Other", Language::traditionalChinese, "Parker Other"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(addresseeOf(c.name, c.salutation, c.language), c.want)
        << "\"" << c.name << "\", \"" << c.salutation << "\" in " << tagOf(c.language);
  auto traditional =
      split(composeMail({"a@b.cd", 4, "張三", "其他", Language::traditionalChinese}, kFrom, "", 0).message);
  EXPECT_NE(traditional.body.find("張三，您好："), std::string::npos) << traditional.body;
}

// Goes through each language and scenario, then calls headerValue directly for the border between
// plain and encoded values.
TEST(MailMessage, EachMailNamesItsLanguageAndEncodesItsSubjectOnlyWhereItMust) {
  for (const KnownLanguage& known : kLanguages) {
    for (int scenario = 1; scenario <= 4; ++scenario) {
      SCOPED_TRACE(std::string(known.tag) + ", scenario " + std::to_string(scenario));
      Parsed mail = split(composeMail({"a@b.cd", scenario, "", "", known.language}, kFrom, "Ab3dEf", 0).message);
      EXPECT_NE(mail.headers.find("\r\nContent-Language: " + std::string(known.tag) + "\r\n"), std::string::npos)
          << mail.headers;
      const std::string& subject = templateFor(scenario, known.language).subject;
      // An English subject must stand in the header as it is, readable without decoding. The
      // others are compared after subjectOf has decoded them.
      if (known.language == Language::english) {
        EXPECT_NE(mail.headers.find("\r\nSubject: " + subject + "\r\n"), std::string::npos) << mail.headers;
      } else {
        EXPECT_EQ(subjectOf(mail.headers), subject);
      }
    }
  }
  // The flag says whether the value stays plain. Besides length and non-ASCII text, two things
  // force encoding: a tab, and a "=?" in the text, which a mail reader would otherwise take for an
  // encoded word and decode.
  const std::pair<std::string, bool> values[] = {
      {"Welcome to Duskvane Inc.", true},
      {std::string(69, 'a'), true},  // with "Subject: ", 78 characters
      {std::string(70, 'a'), false},
      {"Price =?UTF-8?B?eA==?=", false},
      {"Tab\there", false},
      {"暮羽", false},
      {"Caf\xC3\xA9", false},
  };
  for (const auto& [value, plain] : values) {
    std::string written = headerValue("Subject", value);
    EXPECT_EQ(written == value, plain) << value << " as " << written;
    // An encoded value has to begin with the marker at position 0; rfind with 0 looks nowhere
    // else.
    if (!plain) {
      EXPECT_EQ(written.rfind("=?UTF-8?", 0), 0u) << value << " as " << written;
    }
  }
}

// The name and salutation are made to look like header lines, to show that they cannot add a
// recipient. The time 86400 is one day after the epoch, which gives the fixed date 2 January 1970.
TEST(MailMessage, HeadersAreWellFormedAndOnlyTheAddressComesFromTheClient) {
  ComposedMail mail = composeMail({"player@example.org", 4, "Bcc: evil@x.y", "To: other@x.y"}, kFrom, "", 86400);
  Parsed parsed = split(mail.message);
  EXPECT_EQ(mail.recipient, "player@example.org");
  EXPECT_NE(parsed.headers.find("From: =?UTF-8?B?"), std::string::npos);
  EXPECT_NE(parsed.headers.find(" <noreply@duskvane.dusk>\r\n"), std::string::npos);
  EXPECT_NE(parsed.headers.find("\r\nTo: <player@example.org>\r\n"), std::string::npos);
  EXPECT_NE(parsed.headers.find("\r\nDate: Fri, 02 Jan 1970 00:00:00 +0000\r\n"), std::string::npos);
  // The identifier itself is not predictable here, so only its form is checked: 32 hex digits,
  // then the domain of the sender's address.
  EXPECT_TRUE(std::regex_search(parsed.headers, std::regex("\r\nMessage-ID: <[0-9a-f]{32}@duskvane\\.dusk>\r\n")));
  EXPECT_NE(parsed.headers.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
  EXPECT_EQ(subjectOf(parsed.headers), "欢迎加入暮羽科技");
  // The name and salutation stay in the body, as plain text.
  EXPECT_EQ(parsed.headers.find("Bcc"), std::string::npos);
  EXPECT_EQ(parsed.headers.find("other@x.y"), std::string::npos);
  // Both parts are Latin, so they are joined by a space, as for any other name.
  EXPECT_NE(parsed.body.find("Bcc: evil@x.y To: other@x.y"), std::string::npos);
  // Every header line fits, and the message uses CRLF only.
  std::istringstream lines(parsed.headers);
  // getline removes only the line feed, so the carriage return counts towards the 78.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 78u) << line;
  // Finds a line feed with some character other than a carriage return before it, in the headers
  // or the body.
  EXPECT_FALSE(std::regex_search(mail.message, std::regex("[^\r]\n")));
}

// Splits the encoded subject into its words, decodes each by its kind and joins the parts, as a
// mail reader would. Every word must be decodable by itself, and the joined text must equal the
// subject.
TEST(MailMessage, LongSubjectsFoldIntoWholeCharacterWordsWithoutPadding) {
  // Words that end in "=" padding are lost after it by readers that join neighbouring
  // base64 words before decoding (GMime does): only the last one may have it.
  std::string chinese;
  // 40 characters of three bytes are 120 bytes, or 160 in base64, which cannot fit on one line.
  for (int i = 0; i < 40; ++i) chinese += "暮";
  // The subjects differ in how characters fall into groups of three bytes, which is what base64
  // pads to. The leading "A" shifts all that follow by one byte, so a simple cut every three bytes
  // would split characters.
  for (const std::string& subject :
       {chinese, std::string("暮羽科技 Duskvane 人事部门与招聘委员会以及更多的部门"), std::string("A") + chinese}) {
    std::string encoded = encodeHeaderWord(subject);
    EXPECT_NE(encoded.find("\r\n =?UTF-8?"), std::string::npos) << subject;
    std::regex word(R"(=\?UTF-8\?([BQ])\?([^?]+)\?=)");
    std::vector<std::pair<std::string, std::string>> words;
    // Only the words are collected; the line break and space between them are not part of the text
    // and are dropped.
    for (std::sregex_iterator it(encoded.begin(), encoded.end(), word), end; it != end; ++it)
      words.emplace_back((*it)[1], (*it)[2]);
    std::string decoded;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto& [kind, text] = words[i];
      std::string part;
      if (kind == "B") {
        part = base64Decode(text);
        // Padding is harmless before a Q word or at the end, so it is forbidden only where another
        // base64 word follows.
        bool nextIsBase64 = i + 1 < words.size() && words[i + 1].first == "B";
        if (nextIsBase64) {
          EXPECT_EQ(text.find('='), std::string::npos) << subject << ": " << text;
        }
      } else {
        // In a Q word "_" stands for a space and "=" introduces two hex digits: "=41" becomes "A".
        // The index skips the two digits, and the loop steps past the "=".
        for (std::size_t j = 0; j < text.size(); ++j) {
          if (text[j] == '_') {
            part += ' ';
          } else if (text[j] == '=') {
            part += static_cast<char>(std::stoi(text.substr(j + 1, 2), nullptr, 16));
            j += 2;
          } else {
            part += text[j];
          }
        }
      }
      // A byte of the form 10xxxxxx continues a UTF-8 character, so a word starting with one would
      // have been cut in the middle. Readers that decode word by word would show it broken.
      EXPECT_NE(static_cast<unsigned char>(part.front()) & 0xC0, 0x80) << "a word splits a character";
      decoded += part;
    }
    EXPECT_EQ(decoded, subject);
    std::istringstream lines(encoded);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 78u) << line;
  }
}

TEST(VerificationCode, SixCharactersWithoutLookAlikes) {
  std::set<std::string> codes;
  for (int i = 0; i < 2000; ++i) {
    std::string code = newVerificationCode();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(code.find_first_of("0O1lI"), std::string::npos) << code;
    for (char c : code) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << code;
    codes.insert(code);
  }
  // At least 1991 different codes leave room for nine repeats, while a generator that is stuck or
  // has few values fails.
  EXPECT_GT(codes.size(), 1990u);  // repeats are possible but must be rare
}

// A name without a value and an opening "{{" without an end stay as they are.
TEST(FillTemplate, ReplacesKnownVariablesOnly) {
  EXPECT_EQ(fillTemplate("{{a}}-{{b}}-{{a}} {{", {{"a", "x"}}), "x-{{b}}-x {{");
  // An inserted value is not searched again. Otherwise this one would be replaced without end, and
  // text a player entered could name variables.
  EXPECT_EQ(fillTemplate("{{a}}", {{"a", "{{a}}"}}), "{{a}}");
}

}  // namespace
}  // namespace relay
