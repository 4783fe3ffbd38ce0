// The relay as a program, delivering to a real SMTP server started by the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "mail_text.hpp"
#include "relay_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the relay and an SMTP server as child processes for each test. Mails go in through post()
// and come back through received(), which reads the JSON files the server leaves in dir/received.
// The tests hold the processes in local variables, which are destroyed before TearDown() removes
// the folder.
class SmtpDelivery : public testing::Test {
 protected:
  fs::path dir;
  // Both ports are chosen once per test, so a restarted relay or a server started late is found at
  // the same address.
  int relayPort = freePort();
  int smtpPort = freePort();

  void SetUp() override {
    // The process id and port keep test runs going on side by side out of each other's folders.
    dir = fs::temp_directory_path() / ("relay-smtp-" + std::to_string(getpid()) + "-" + std::to_string(relayPort));
    fs::remove_all(dir);
    fs::create_directories(dir / "received");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The relay as the test configures it, its log going to dir/relay.log. `extraEnv` adds
  // or overrides settings.
  std::unique_ptr<Process> startRelay(std::vector<std::string> extraEnv = {}) {
    // Short retry settings keep the tests for a server that is down quick, and TLS is optional
    // because the plain server offers none. The data folder stays the same for each start within a
    // test, which is how a second relay finds the first one's queue.
    std::vector<std::string> env = {"DUSKVANE_RELAY_PORT=" + std::to_string(relayPort),
                                    "DUSKVANE_RELAY_DATA_DIR=" + (dir / "data").string(),
                                    "DUSKVANE_RELAY_SMTP_URL=smtp://127.0.0.1:" + std::to_string(smtpPort),
                                    "DUSKVANE_RELAY_SMTP_REQUIRE_TLS=0",
                                    "DUSKVANE_RELAY_RETRY_FIRST=1",
                                    "DUSKVANE_RELAY_RETRY_MAX=2",
                                    "DUSKVANE_RELAY_FROM=noreply@duskvane.dusk"};
    return startRelayProgram(env, extraEnv, relayPort, (dir / "relay.log").string());
  }

  std::unique_ptr<Process> startSink(std::vector<std::string> options = {}) {
    std::vector<std::string> args = {NODE_BINARY, SMTP_SINK, std::to_string(smtpPort), (dir / "received").string()};
    args.insert(args.end(), options.begin(), options.end());
    auto sink = std::make_unique<Process>(args, std::vector<std::string>{});
    // Returning before the port is open would make the first delivery a matter of luck. EXPECT is
    // used because gtest's ASSERT macros cannot return from a function that gives back a value.
    EXPECT_TRUE(waitFor([&] { return listening(smtpPort); }, 10s)) << "the SMTP server did not start";
    return sink;
  }

  std::string relayLog() {
    // A log that does not exist yet reads as an empty string, so the tests can poll this from the
    // start.
    std::ifstream in(dir / "relay.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // A key and a self-signed certificate for 127.0.0.1, made with openssl for this test.
  std::pair<std::string, std::string> makeCertificate() {
    std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    // The address must be in subjectAltName, since a client checks an IP address there and not in
    // the common name. The key is left without a passphrase so that no program has to ask for one.
    std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
    return {key, cert};
  }

  httplib::Result post(const nlohmann::json& body) {
    httplib::Client client("127.0.0.1", relayPort);
    return client.Post("/send-email", {{"Origin", "duskvaneos://app"}}, body.dump(), "application/json");
  }

  // The order is whatever the directory gives, so callers with more than one mail must tell them
  // apart by recipient.
  std::vector<nlohmann::json> received() {
    std::vector<nlohmann::json> mails;
    for (const auto& entry : fs::directory_iterator(dir / "received")) {
      // Parsing throws on incomplete text, so a file must be whole by the time it carries this
      // extension.
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      mails.push_back(nlohmann::json::parse(in));
    }
    return mails;
  }
};

TEST_F(SmtpDelivery, TheMailsArriveWithTheirHeadersBodiesAndOneRecipientEach) {
  auto sink = startSink();
  auto relay = startRelay();
  auto code = post({{"to", "player@example.org"}, {"scenario", 1}, {"name", ""}, {"sex", ""}});
  ASSERT_TRUE(code);
  ASSERT_EQ(code->status, 200) << code->body;
  // Kept to be looked for in the delivered body: the code the page was given and the one in the
  // mail must agree.
  std::string verification = nlohmann::json::parse(code->body)["verificationCode"];
  // What the player types into the form stays text in the body, however it is made up.
  auto ending = post({{"to", "winner@example.org"}, {"scenario", 4}, {"name", "x\r\nBcc: evil@x.y"}, {"sex", "先生"}});
  ASSERT_EQ(ending->status, 200) << ending->body;
  // Unlike the name, an address goes into the envelope and the To header, so a line break in it is
  // refused and not rewritten.
  auto injectedTo = post({{"to", "player@example.org\r\nBcc: evil@x.y"}, {"scenario", 1}, {"name", ""}, {"sex", ""}});
  EXPECT_EQ(injectedTo->status, 400);
  // Without any control character, this text would close the angle brackets around the first
  // address and open a second one.
  auto secondAddress = post({{"to", "player@example.org>,<evil@x.y"}, {"scenario", 1}, {"name", ""}, {"sex", ""}});
  EXPECT_EQ(secondAddress->status, 400);

  ASSERT_TRUE(waitFor([&] { return received().size() == 2; }, 10s));
  // Two mails have arrived; the pause gives a wrongly sent third one time to appear before the
  // count is taken again.
  std::this_thread::sleep_for(500ms);
  auto mails = received();
  ASSERT_EQ(mails.size(), 2u);
  for (const auto& mail : mails) {
    EXPECT_EQ(mail["from"], "noreply@duskvane.dusk");
    // The envelope decides who gets the mail, whatever the headers say, so it is checked apart
    // from the To line.
    ASSERT_EQ(mail["to"].size(), 1u);
    std::string to = mail["to"][0];
    auto [headers, body] = relay::split(mail["data"]);
    EXPECT_NE(headers.find("To: <" + to + ">\r\n"), std::string::npos);
    // The start of an encoded word, which carries the UTF-8 subject in Base64 because plain
    // headers are ASCII.
    EXPECT_NE(headers.find("Subject: =?UTF-8?B?"), std::string::npos);
    // What a mail server that signs for the sender's domain, and the recipients' spam
    // checks, look for: an id of the sender's domain, a date, and one From that is the
    // envelope's sender.
    EXPECT_TRUE(std::regex_search(headers, std::regex("(^|\r\n)Message-ID: <[0-9a-f]{16,}@duskvane\\.dusk>\r\n")))
        << headers;
    EXPECT_TRUE(std::regex_search(
        headers, std::regex("(^|\r\n)Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d [A-Z][a-z]{2} \\d{4} "
                            "\\d\\d:\\d\\d:\\d\\d \\+0000\r\n")))
        << headers;
    std::smatch from;
    // Group 1 is the start of the line and group 2 the address in brackets. The match holds
    // iterators into headers, so that string must stay unchanged while it is used.
    ASSERT_TRUE(std::regex_search(headers, from, std::regex("(^|\r\n)From: [^\r]*<([^>]*)>\r\n")));
    EXPECT_EQ(from[2].str(), mail["from"].get<std::string>());
    EXPECT_EQ(headers.find("From:", from.position(0) + from.length(0)), std::string::npos) << "one From only";
    EXPECT_EQ(headers.find("Bcc"), std::string::npos);
    if (to == "player@example.org") {
      EXPECT_NE(body.find(verification), std::string::npos) << body;
    } else {
      EXPECT_EQ(to, "winner@example.org");
      // CR and LF became a space each, and the colon, the at sign and the dot inside the address
      // became full-width, so the typed text forms neither a header line nor an address.
      EXPECT_NE(body.find("x  Bcc： evil＠x．y先生，您好："), std::string::npos) << body;
    }
  }
}

TEST_F(SmtpDelivery, OverStartTlsTheRelaySignsInAndNeverLogsThePassword) {
  auto [key, cert] = makeCertificate();
  const std::string password = "s3cret-Pass-Word";
  // This server offers STARTTLS with the new certificate and knows one account, whose password is
  // also what the relay is given.
  auto sink = startSink({"--tls", key, cert, "--auth", "relay:" + password});
  // These entries override the plain settings of startRelay(). The self-signed certificate serves
  // as its own authority, so the relay can verify it.
  auto relay = startRelay({"DUSKVANE_RELAY_SMTP_REQUIRE_TLS=1", "DUSKVANE_RELAY_SMTP_CA_FILE=" + cert,
                           "DUSKVANE_RELAY_SMTP_USER=relay", "DUSKVANE_RELAY_SMTP_PASSWORD=" + password});
  ASSERT_EQ(post({{"to", "safe@example.org"}, {"scenario", 2}, {"name", ""}, {"sex", ""}})->status, 200);
  ASSERT_TRUE(waitFor([&] { return received().size() == 1; }, 10s)) << relayLog();
  EXPECT_EQ(received()[0]["secure"], true);
  EXPECT_EQ(received()[0]["user"], "relay");
  // The relay is stopped before its log is read, so lines written while it shuts down are searched
  // for the password too.
  relay->signalAndWait(SIGTERM);
  std::string log = relayLog();
  // Shows that the log really has content; in an empty log the missing password would prove
  // nothing.
  EXPECT_NE(log.find("delivered"), std::string::npos) << log;
  EXPECT_EQ(log.find(password), std::string::npos) << log;
}

TEST_F(SmtpDelivery, WithTlsRequiredAServerWithoutItNeverGetsTheMail) {
  auto sink = startSink();
  auto relay = startRelay({"DUSKVANE_RELAY_SMTP_REQUIRE_TLS=1", "DUSKVANE_RELAY_SMTP_USER=relay",
                           "DUSKVANE_RELAY_SMTP_PASSWORD=not-for-plain-text"});
  ASSERT_EQ(post({{"to", "safe@example.org"}, {"scenario", 2}, {"name", ""}, {"sex", ""}})->status, 200);
  // Waits for a failed attempt first. An empty folder would otherwise only mean that the relay had
  // not tried yet.
  ASSERT_TRUE(waitFor([&] { return relayLog().find("failed, retry") != std::string::npos; }, 10s)) << relayLog();
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(relayLog().find("not-for-plain-text"), std::string::npos);
}

TEST_F(SmtpDelivery, AServerThatIsDownAtFirstGetsTheMailOnARetry) {
  auto relay = startRelay();
  // No SMTP server is running, yet the answer is 200: accepting a mail means it is queued, not
  // that it was delivered.
  auto result = post({{"to", "late@example.org"}, {"scenario", 2}, {"name", ""}, {"sex", ""}});
  ASSERT_EQ(result->status, 200);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(received().empty());
  auto sink = startSink();
  ASSERT_TRUE(waitFor([&] { return received().size() == 1; }, 15s)) << "no retry reached the server";
  EXPECT_EQ(received()[0]["to"], nlohmann::json::array({"late@example.org"}));
}

TEST_F(SmtpDelivery, NothingAcceptedIsLostWhenTheRelayIsKilled) {
  {
    auto relay = startRelay();
    auto result = post({{"to", "kept@example.org"}, {"scenario", 1}, {"name", ""}, {"sex", ""}});
    ASSERT_EQ(result->status, 200);
    // SIGKILL cannot be caught, so the relay has no chance to save anything on the way out; only
    // what it stored before answering 200 can survive. No server ran until now, so the mail cannot
    // have left earlier.
    relay->signalAndWait(SIGKILL);
  }
  auto sink = startSink();
  auto relay = startRelay();
  ASSERT_TRUE(waitFor([&] { return received().size() == 1; }, 15s)) << "the queued mail was not delivered";
  EXPECT_EQ(received()[0]["to"], nlohmann::json::array({"kept@example.org"}));
  // And SIGTERM stops it cleanly.
  int status = relay->signalAndWait(SIGTERM);
  // A process ended by a signal has no exit code, so the normal exit is checked before the code is
  // read.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SmtpDelivery, MailStillWaitingWhenTheRelayIsStoppedGoesOutAfterTheRestart) {
  {
    auto relay = startRelay();
    ASSERT_EQ(post({{"to", "waiting@example.org"}, {"scenario", 2}, {"name", ""}, {"sex", ""}})->status, 200);
    // Makes sure the mail has already failed once and is waiting for its next try when the relay
    // stops, a different state from the fresh mail in the test before.
    ASSERT_TRUE(waitFor([&] { return relayLog().find("failed, retry") != std::string::npos; }, 10s));
    int status = relay->signalAndWait(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto sink = startSink();
  auto relay = startRelay();
  ASSERT_TRUE(waitFor([&] { return received().size() == 1; }, 15s)) << "the waiting mail was not delivered";
  EXPECT_EQ(received()[0]["to"], nlohmann::json::array({"waiting@example.org"}));
}

}  // namespace
