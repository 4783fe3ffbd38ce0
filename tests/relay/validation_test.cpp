#include "validation.hpp"

#include <gtest/gtest.h>

namespace relay {
namespace {

struct Case {
  const char* what;
  std::string body;
  int status;           // 0: accepted
  const char* message;  // part of the refusal message
};

TEST(RequestValidation, AcceptsTheFourScenariosAndRefusesEverythingElse) {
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
      EXPECT_TRUE(std::holds_alternative<MailRequest>(result)) << c.what << ": " << std::get<Refusal>(result).message;
    } else {
      ASSERT_TRUE(std::holds_alternative<Refusal>(result)) << c.what;
      const auto& refusal = std::get<Refusal>(result);
      EXPECT_EQ(refusal.status, c.status) << c.what;
      EXPECT_NE(refusal.message.find(c.message), std::string::npos) << c.what << ": " << refusal.message;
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
    auto result = parseMailRequest(R"({"to":")" + std::string(to) + R"(","scenario":1,"name":"","sex":""})");
    if (folded) {
      ASSERT_TRUE(std::holds_alternative<MailRequest>(result)) << to << ": " << std::get<Refusal>(result).message;
      EXPECT_EQ(std::get<MailRequest>(result).to, folded) << to;
    } else {
      ASSERT_TRUE(std::holds_alternative<Refusal>(result)) << to << " taken as " << std::get<MailRequest>(result).to;
      EXPECT_EQ(std::get<Refusal>(result).status, 400) << to;
      EXPECT_EQ(std::get<Refusal>(result).message, "the address is not a valid e-mail address") << to;
    }
  }
}

// The ending's mail is asked for once per game, so a name that does not fit a line of text is
// made to fit instead of losing the mail.
TEST(RequestValidation, TheEndingsNameAndSalutationBecomeOneLineWithinTheirLimitsAndCarryNoLink) {
  std::string name64, name65;
  for (int i = 0; i < 64; ++i) name64 += "名";
  name65 = name64 + "多";
  struct NameCase {
    const char* what;
    std::string name, sex;
    std::string wantName, wantSex;
  };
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
