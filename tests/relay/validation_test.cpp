/*
 * Feeds parseMailRequest tables of request bodies and checks which are taken, with what text, and
 * which are turned away, with what message. The result is a variant of MailRequest or Refusal, so
 * a loop asks which one it holds before reading it. The first test looks for part of a refusal's
 * message, the language and address tests compare the whole of it, and the last two compare the
 * cleaned name and salutation. Bodies are put together as text rather than by a JSON library, so
 * malformed ones and escapes reach the parser as written.
 */
#include "validation.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

// One body and what must become of it. The body is a std::string, not a char pointer, because one
// row holds a raw NUL byte, where a C string would end.
struct Case {
  const char* what;
  std::string body;
  int status;           // 0: accepted
  const char* message;  // part of the refusal message
};

TEST(RequestValidation, AcceptsTheFourScenariosAndRefusesEverythingElse) {
  // An empty field is not a missing one: scenario 1 is taken with an empty "sex" and refused
  // without the key. In the CRLF row the raw literal leaves \r\n as JSON escapes, so the body
  // parses and it is the decoded address that is refused, for its control characters. The overlong
  // address is 250 letters and "@b.cd", 255 characters in all.
  const Case cases[] = {
      {"scenario 1", R"({"to":"a@b.cd","scenario":1,"name":"","sex":""})", 0, ""},
      {"scenario 2", R"({"to":"me.too@sub.example.org","scenario":2,"name":"","sex":""})", 0, ""},
      {"scenario 3", R"({"to":"x@y.z","scenario":3,"name":"","sex":""})", 0, ""},
      {"scenario 4", R"({"to":"x@y.z","scenario":4,"name":"李四","sex":"先生"})", 0, ""},
      {"fields in another order", R"({"scenario":1,"sex":"","name":"","to":"a@b.cd"})", 0, ""},
      {"not JSON", R"({"to":"a@b.cd",)", 400, "not valid JSON"},
      {"empty body", "", 400, "not valid JSON"},
      {"trailing garbage", R"({"to":"a@b.cd","scenario":1,"name":"","sex":""} x)", 400, "not valid JSON"},
      {"array", R"([1,2])", 400, "JSON object"},
      {"missing to", R"({"scenario":1,"name":"","sex":""})", 400, "missing field \"to\""},
      {"missing sex", R"({"to":"a@b.cd","scenario":1,"name":""})", 400, "missing field \"sex\""},
      {"unknown field", R"({"to":"a@b.cd","scenario":1,"name":"","sex":"","bcc":"x@y.z"})", 400, "unknown field"},
      {"scenario as text", R"({"to":"a@b.cd","scenario":"1","name":"","sex":""})", 400, "whole number"},
      {"scenario fraction", R"({"to":"a@b.cd","scenario":1.5,"name":"","sex":""})", 400, "whole number"},
      {"scenario 0", R"({"to":"a@b.cd","scenario":0,"name":"","sex":""})", 400, "1, 2, 3 or 4"},
      {"scenario 5", R"({"to":"a@b.cd","scenario":5,"name":"","sex":""})", 400, "1, 2, 3 or 4"},
      {"to as number", R"({"to":5,"scenario":1,"name":"","sex":""})", 400, "\"to\" must be a string"},
      {"name as null", R"({"to":"a@b.cd","scenario":4,"name":null,"sex":""})", 400, "\"name\" must be a string"},
      {"no at sign", R"({"to":"ab.cd","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"no dot after at", R"({"to":"a@bcd","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"dot at the end", R"({"to":"a@bcd.","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"two at signs", R"({"to":"a@b@c.de","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"space", R"({"to":"a b@c.de","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"overlong address", R"({"to":")" + std::string(250, 'a') + R"(@b.cd","scenario":1,"name":"","sex":""})", 400,
       "too long"},
      {"CRLF in address", R"({"to":"a@b.cd\r\nBcc: x@y.z","scenario":1,"name":"","sex":""})", 400, "control"},
      {"escaped NUL in address", R"({"to":"a\u0000b@c.de","scenario":1,"name":"","sex":""})", 400, "control"},
      {"raw NUL in the body", std::string("{\"to\":\"a\0b@c.de\",\"scenario\":1,\"name\":\"\",\"sex\":\"\"}", 47), 400,
       "not valid JSON"},
      {"name outside scenario 4", R"({"to":"a@b.cd","scenario":1,"name":"x","sex":""})", 400, "only used by"},
      {"a field named twice", R"({"to":"a@b.cd","scenario":1,"name":"","sex":"","to":"z@z.zz"})", 400, "named twice"},
      {"a second address", R"({"to":"a@b.cd>,<x@y.z","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"a list of addresses", R"({"to":"a@b.cd,x@y.z","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"a quoted local part", R"({"to":"\"a b\"@c.de","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"a comment", R"({"to":"a(x)@c.de","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"a domain literal", R"({"to":"a@[1.2.3.4]","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"non-ASCII characters", R"({"to":"用户@例子.中国","scenario":1,"name":"","sex":""})", 400, "not a valid e-mail"},
      {"DEL in address", "{\"to\":\"a\x7f@b.cd\",\"scenario\":1,\"name\":\"\",\"sex\":\"\"}", 400, "control"},
      {"plus and hyphen", R"({"to":"first.last+tag@my-host.example.org","scenario":1,"name":"","sex":""})", 0, ""},
  };
  for (const auto& c : cases) {
    auto result = parseMailRequest(c.body);
    if (c.status == 0) {
      // GoogleTest evaluates the streamed text only when the check fails, so std::get<Refusal>
      // runs just when the result does hold a Refusal; on an accepted body it would throw.
      EXPECT_TRUE(std::holds_alternative<MailRequest>(result)) << c.what << ": " << std::get<Refusal>(result).message;
    } else {
      // An ASSERT, not an EXPECT: it leaves the test here, since the std::get<Refusal> below would
      // throw on a body that was accepted. The rows after it are then not run.
      ASSERT_TRUE(std::holds_alternative<Refusal>(result)) << c.what;
      const auto& refusal = std::get<Refusal>(result);
      EXPECT_EQ(refusal.status, c.status) << c.what;
      // Only a part is looked for, so the wording around it can change without touching the table.
      EXPECT_NE(refusal.message.find(c.message), std::string::npos) << c.what << ": " << refusal.message;
    }
  }
}

// The page names the language of the mail it asks for; a page cached before the game had
// other languages names none, and gets the mails it always got.
TEST(RequestValidation, TheLanguageIsAKnownTagAndSimplifiedChineseWhenNoneIsNamed) {
  const std::string refused = R"("language" must be "zh-Hans", "zh-Hant" or "en")";
  struct LanguageCase {
    const char* what;
    // Raw JSON, quotes included, so that a row can also give a number, null or a list. The row
    // called "empty" holds two quote characters and so does send the field, with no text in it.
    std::string field;    // the value of "language" in the body, "" for no such field
    Language want;        // when accepted
    std::string message;  // "" when accepted
  };
  // The tag has to match exactly: "EN", "en-GB" and "en " are refused though "en" is known. The {}
  // in refused rows only fills the place of the wanted language, which is not compared there.
  const LanguageCase cases[] = {
      {"missing", "", Language::simplifiedChinese, ""},
      {"zh-Hans", R"("zh-Hans")", Language::simplifiedChinese, ""},
      {"zh-Hant", R"("zh-Hant")", Language::traditionalChinese, ""},
      {"en", R"("en")", Language::english, ""},
      {"an unknown tag", R"("fr")", {}, refused},
      {"a tag the relay does not write", R"("zh-CN")", {}, refused},
      {"a known tag in another case", R"("EN")", {}, refused},
      {"a known tag with a region", R"("en-GB")", {}, refused},
      {"a known tag with a space", R"("en ")", {}, refused},
      {"empty", R"("")", {}, refused},
      {"a number", "1", {}, R"("language" must be a string)"},
      {"null", "null", {}, R"("language" must be a string)"},
      {"a list of tags", R"(["en"])", {}, R"("language" must be a string)"},
  };
  for (const auto& c : cases) {
    std::string body = R"({"to":"a@b.cd","scenario":4,"name":"Parker","sex":"Mr.")" +
                       (c.field.empty() ? "" : R"(,"language":)" + c.field) + "}";
    auto result = parseMailRequest(body);
    if (c.message.empty()) {
      ASSERT_TRUE(std::holds_alternative<MailRequest>(result)) << c.what << ": " << std::get<Refusal>(result).message;
      EXPECT_EQ(std::get<MailRequest>(result).language, c.want) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<Refusal>(result)) << c.what;
      EXPECT_EQ(std::get<Refusal>(result).status, 400) << c.what;
      EXPECT_EQ(std::get<Refusal>(result).message, c.message) << c.what;
    }
  }
}

// Each mailbox has one spelling, which is stored, sent to and counted; the forms a mail
// server would refuse or read as another mailbox are refused here.
TEST(RequestValidation, AnAddressIsFoldedToItsMailboxOrRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"stranger@example.org", "stranger@example.org"},
      {"stranger@example.org.", "stranger@example.org"},
      {"Stranger@Example.ORG.", "Stranger@example.org"},
      {"first.last@sub.example.org", "first.last@sub.example.org"},
      {"a@example.org..", nullptr},
      {"a@example..org", nullptr},
      {"a@.example.org", nullptr},
      {"a@example.org.", "a@example.org"},
      {"a@org.", nullptr},
      {"a@.", nullptr},
      {"a..b@example.org", nullptr},
      {".a@example.org", nullptr},
      {"a.@example.org", nullptr},
      {".@example.org", nullptr},
      {"@example.org.", nullptr},
      {R"(\"a\"@example.org.)", nullptr},
      {"a@[127.0.0.1].", nullptr},
      {"a@[IPv6:::1]", nullptr},
  };
  for (const auto& [to, folded] : cases) {
    // The address goes into the JSON unescaped, which is why the row with a quoted local part
    // writes its quotes with backslashes.
    auto result = parseMailRequest(R"({"to":")" + std::string(to) + R"(","scenario":1,"name":"","sex":""})");
    if (folded) {
      ASSERT_TRUE(std::holds_alternative<MailRequest>(result)) << to << ": " << std::get<Refusal>(result).message;
      EXPECT_EQ(std::get<MailRequest>(result).to, folded) << to;
    } else {
      ASSERT_TRUE(std::holds_alternative<Refusal>(result)) << to << " taken as " << std::get<MailRequest>(result).to;
      EXPECT_EQ(std::get<Refusal>(result).status, 400) << to;
      // Whichever rule an address breaks, the message is the same, so a new nullptr row has to be
      // one that this general refusal covers, not the ones for length or control characters.
      EXPECT_EQ(std::get<Refusal>(result).message, "the address is not a valid e-mail address") << to;
    }
  }
}

// Encodes one code point as UTF-8, in one to four bytes by its size: 0xAD gives C2 AD, 0x200B
// gives E2 80 8B and 0x1D173 gives F0 9D 85 B3. Surrogates and values past 0x10FFFF are not
// checked for, so callers must pass real characters.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  if (c < 0x800) return {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  if (c < 0x10000)
    return {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
          static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

// The ending's request with this name and salutation, as the relay takes it.
MailRequest ending(const std::string& name, const std::string& sex) {
  auto result = parseMailRequest(R"({"to":"a@b.cd","scenario":4,"name":")" + name + R"(","sex":")" + sex + R"("})");
  // ADD_FAILURE records the failure and goes on; a fatal ASSERT cannot be used in a function that
  // returns a value. The caller then compares against an empty MailRequest instead of meeting an
  // exception.
  if (auto* refusal = std::get_if<Refusal>(&result)) ADD_FAILURE() << name << ": " << refusal->message;
  return std::holds_alternative<MailRequest>(result) ? std::get<MailRequest>(result) : MailRequest{};
}

// Controls, format characters and line separators show nothing, or turn and hide what is
// shown; a name loses them before its other rules, which then see the text a reader sees.
TEST(RequestValidation, TheEndingsNameAndSalutationLoseEveryInvisibleCharacterFirst) {
  const char32_t invisible[] = {0x2028, 0x2029, 0x0085, 0x0080, 0x009F, 0x00AD, 0x200B, 0x200F, 0x202A,
                                0x202B, 0x202C, 0x202D, 0x202E, 0x2060, 0x2066, 0x2067, 0x2068, 0x2069,
                                0xFEFF, 0x061C, 0x180E, 0xFFFB, 0x1D173, 0xE0001, 0xE0041, 0xE007F};
  for (char32_t c : invisible) {
    std::string x = utf8(c);
    // The characters cannot be seen in a failure's output, so the trace gives the code point in
    // hex.
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
    // The character stands before, between and after the visible ones. In the salutation it also
    // parts the full stop from its letters, so the stop is widened only if the removal came first.
    MailRequest request = ending(x + "李" + x + "四" + x, x + "a" + x + "." + x + "b" + x);
    EXPECT_EQ(request.name, "李四");
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \x8E escape.
    EXPECT_EQ(request.sex, "a\xEF\xBC\x8E" "b");  // the full stop between letters, made full-width
  }
  // Their neighbours in the character table are text and stay.
  for (char32_t c : {0x00AC, 0x00AE, 0x00A0, 0x200A, 0x2010, 0x2027, 0x202F, 0x205F, 0xFEFE, 0x1F600, 0xE0080}) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c));
    // Several of these sit right beside a removed range, such as 0x00AC and 0x00AE around 0x00AD,
    // or 0x200A and 0x2010 around 0x200B to 0x200F, so a range widened by one at such an edge
    // fails here.
    EXPECT_EQ(ending("李" + utf8(c) + "四", "").name, "李" + utf8(c) + "四");
  }
  // Written as JSON escapes, and not counted in the length a name may have.
  EXPECT_EQ(ending(R"(a\u200b.b\u2028c\u202e)", "").name, "a\xEF\xBC\x8E" "bc");
  std::string spaced, plain;
  // 64 visible characters, each followed by an invisible one, make 128 once decoded. A limit of 64
  // applied before the removal would keep only 32 of the visible ones.
  for (int i = 0; i < 64; ++i) spaced += R"(名\u200b)", plain += "名";
  EXPECT_EQ(ending(spaced, "").name, plain);
}

// The ending's mail is asked for once per game, so a name that does not fit a line of text is
// made to fit instead of losing the mail.
TEST(RequestValidation, TheEndingsNameAndSalutationBecomeOneLineWithinTheirLimitsAndCarryNoLink) {
  // Each of these characters takes three bytes in UTF-8, so 64 of them are 192 bytes: the limit
  // counts characters. The 65th is a different one, which shows that the end is what gets cut.
  std::string name64, name65;
  for (int i = 0; i < 64; ++i) name64 += "名";
  name65 = name64 + "多";
  struct NameCase {
    const char* what;
    std::string name, sex;
    std::string wantName, wantSex;
  };
  // CR, LF and tab each become a space instead of vanishing, hence the two spaces after "x" for
  // \r\n. Colons, at signs and full stops turn full-width where they could form a link or address,
  // but a full stop before a space or at the end stays, as in "J. R. Smith" and "Dr.". A
  // salutation of 17 letters is cut to 16.
  const NameCase cases[] = {
      {"as typed", "李四", "先生", "李四", "先生"},
      {"64 Chinese characters", name64, "女士", name64, "女士"},
      {"65 Chinese characters", name65, "女士", name64, "女士"},
      {"a line break", R"(x\r\nBcc: y@z.w)", R"(先生\nTo: y@z.w)", "x  Bcc： y＠z．w", "先生 To： y＠z．w"},
      // Nothing a mail program would make into a link; plain names and markup stay as typed.
      {"a web address", "http://evil.example/x", "www.evil.example", "http：//evil．example/x", "www．evil．example"},
      {"a bare domain", "win-prizes.com", "", "win-prizes．com", ""},
      {"an address", "mailto:a@b.cd", "", "mailto：a＠b．cd", ""},
      {"initials", "J. R. Smith", "Dr.", "J. R. Smith", "Dr."},
      {"markup", "林<夕>", "<b>", "林<夕>", "<b>"},
      {"a tab", R"(x\ty)", "", "x y", ""},
      {"an overlong salutation", "n", std::string(17, 's'), "n", std::string(16, 's')},
  };
  for (const auto& c : cases) {
    auto result =
        parseMailRequest(R"({"to":"a@b.cd","scenario":4,"name":")" + c.name + R"(","sex":")" + c.sex + R"("})");
    ASSERT_TRUE(std::holds_alternative<MailRequest>(result)) << c.what << ": " << std::get<Refusal>(result).message;
    EXPECT_EQ(std::get<MailRequest>(result).name, c.wantName) << c.what;
    EXPECT_EQ(std::get<MailRequest>(result).sex, c.wantSex) << c.what;
  }
}

}  // namespace
}  // namespace relay
