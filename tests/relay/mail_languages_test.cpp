// The relay as a program, asked for every mail of the game in every language it knows, and
// each mail read back as a real SMTP server received it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "mail_message.hpp"
#include "mail_text.hpp"
#include "relay_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the mail server before the relay that delivers to it, and reads back what the server has
// stored, one JSON file for each mail, in the folder "received".
class MailLanguages : public RelayWithMailServerTest {
 protected:
  MailLanguages() : RelayWithMailServerTest("relay-languages") {}

  void start() {
    startServer();
    // A failed ASSERT inside startServer() leaves only that function, so the failure has to be
    // asked for here to keep the relay from being started without a server.
    if (HasFatalFailure()) return;
    startRelay();
  }

  // Reads the whole folder anew on each call, which lets the test poll it. A folder that does not
  // exist yet counts as no mails. The order is that of the directory, not of sending, so callers
  // must identify each mail by its content.
  std::vector<nlohmann::json> received() {
    std::vector<nlohmann::json> mails;
    if (!fs::exists(dir / "received")) return mails;
    for (const auto& entry : fs::directory_iterator(dir / "received")) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      mails.push_back(nlohmann::json::parse(in));
    }
    return mails;
  }
};

// The day of a mail's Date header, as its templates write {{date}}.
std::string dayOf(const std::string& headers) {
  std::smatch date;
  // The pattern needs a line break before "Date:", so the header is not found if it is the very
  // first line. A missing or unreadable date gives an empty string, which then fails the
  // comparison of the body.
  if (!std::regex_search(headers, date, std::regex("\r\nDate: ([^\r]*)\r\n"))) return "";
  std::tm tm{};
  // Parsing ends at the seconds and leaves the zone offset unread, so the day is the one written
  // in the header, without conversion: "Fri, 02 Jan 1970 00:00:00 +0000" gives "1970-01-02".
  if (!strptime(date[1].str().c_str(), "%a, %d %b %Y %H:%M:%S", &tm)) return "";
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return day;
}

// Templates have bare line feeds while mails arrive with CRLF. The text passed in must not hold
// CRLF already, or its carriage returns would be doubled.
std::string crlf(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

// Works in two passes: first each language and scenario is posted and the verification codes are
// kept, then each received mail is traced back to its language and scenario and compared with the
// filled template, byte for byte.
TEST_F(MailLanguages, EachMailArrivesInTheLanguageItWasAskedIn) {
  start();
  struct Player {
    std::string name, salutation, addressee;  // the ending's form, and how the mail must greet
  };
  // Each entry takes another path: the salutation joined behind the name, the word for "other"
  // left out, and the English one trimmed and put in front. A language added to kLanguages needs
  // an entry here, or players.at() throws.
  const std::map<relay::Language, Player> players = {
      {relay::Language::simplifiedChinese, {"李四", "先生", "李四先生"}},
      {relay::Language::traditionalChinese, {"張三", "其他", "張三"}},
      {relay::Language::english, {"Geoffrey Parker", " Mr.", "Mr. Geoffrey Parker"}},
  };
  // A player of each language has an address of his own, so that no allowance of one
  // mailbox is in the way.
  auto addressOf = [](const relay::KnownLanguage& known) {
    // The tag in the address is also how a received mail is matched to its language further down.
    return "player-" + std::string(known.tag) + "@example.org";
  };
  std::map<std::string, std::string> codes;  // by address
  httplib::Client client("127.0.0.1", port);
  for (const relay::KnownLanguage& known : relay::kLanguages) {
    const Player& player = players.at(known.language);
    for (int scenario = 1; scenario <= 4; ++scenario) {
      SCOPED_TRACE(std::string(known.tag) + ", scenario " + std::to_string(scenario));
      nlohmann::json request = {{"to", addressOf(known)},
                                {"scenario", scenario},
                                {"name", scenario == 4 ? player.name : ""},
                                {"sex", scenario == 4 ? player.salutation : ""},
                                {"language", known.tag}};
      auto answer = client.Post("/send-email", {{"Origin", "duskvaneos://app"}}, request.dump(), "application/json");
      ASSERT_TRUE(answer);
      ASSERT_EQ(answer->status, 200) << answer->body;
      auto body = nlohmann::json::parse(answer->body);
      // The page shows the subject to look for in the player's own language.
      EXPECT_EQ(body["subject"], relay::templateFor(scenario, known.language).subject);
      // The code exists only in this answer and in the mail, so it is kept to fill the expected
      // text later.
      if (scenario == 1) codes[addressOf(known)] = body["verificationCode"];
    }
  }

  // Four scenarios for each language; three languages make 12 mails.
  const std::size_t expected = 4 * std::size(relay::kLanguages);
  ASSERT_TRUE(waitFor([&] { return received().size() == expected; }, 20s)) << log();
  std::map<std::string, int> seen;  // language and scenario
  for (const auto& mail : received()) {
    ASSERT_EQ(mail["to"].size(), 1u);
    std::string to = mail["to"][0];
    const relay::KnownLanguage* known = nullptr;
    for (const auto& k : relay::kLanguages)
      if (addressOf(k) == to) known = &k;
    ASSERT_NE(known, nullptr) << to;
    auto [headers, body] = relay::split(mail["data"]);
    SCOPED_TRACE(std::string(known->tag) + "\n" + headers);
    EXPECT_NE(headers.find("\r\nContent-Language: " + std::string(known->tag) + "\r\n"), std::string::npos);
    // Nothing in a mail states its scenario, so it is found by its subject. This needs the four
    // subjects of a language to differ from one another.
    std::string subject = relay::subjectOf(headers);
    int scenario = 0;
    for (int n = 1; n <= 4; ++n)
      if (relay::templateFor(n, known->language).subject == subject) scenario = n;
    ASSERT_NE(scenario, 0) << "a subject of no " << known->tag << " mail: " << subject;
    ++seen[std::string(known->tag) + " " + std::to_string(scenario)];

    // The date is taken from the mail itself, so a run across midnight does not fail. One set of
    // values serves all scenarios, as a template uses only the variables it names.
    std::map<std::string, std::string> values = {{"date", dayOf(headers)},
                                                 {"code", codes[to]},
                                                 {"expression", relay::calculatorExpression()},
                                                 {"addressee", players.at(known->language).addressee}};
    EXPECT_EQ(body, crlf(relay::fillTemplate(relay::templateFor(scenario, known->language).body, values)));
    EXPECT_EQ(body.find("{{"), std::string::npos) << "an unfilled variable";
    // Shows that the text really is a translation: a fallback to the default template would
    // otherwise pass, since the expected body comes from the same lookup.
    if (known->language != relay::Language::simplifiedChinese) {
      EXPECT_NE(body, crlf(relay::fillTemplate(relay::templateFor(scenario).body, values)));
    }
  }
  // The keys are distinct pairs of language and scenario. With as many keys as mails expected, no
  // pair is missing and none has taken the place of another.
  EXPECT_EQ(seen.size(), expected) << "each language's every mail, once";
}

}  // namespace
