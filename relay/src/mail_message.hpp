// Turning a request into the mail the relay sends: the scenario's template filled in, and
// the complete plain-text MIME message.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "validation.hpp"

namespace relay {

struct MailTemplate {
  std::string subject;
  std::string body;  // with {{name}}-style variables
};

// The four scenarios' templates and the values the relay fills in from the game's
// settings, embedded at build time.
const MailTemplate& templateFor(int scenario);
const std::string& calculatorExpression();

// A six-character verification code from letters and digits without look-alikes
// (0 O 1 l I), drawn from the system's cryptographic random source.
std::string newVerificationCode();

// How the ending's mail addresses the player: the name with the salutation after it, the
// form's "其他" left out, and a space between the two only where both are Latin.
std::string addresseeOf(const std::string& name, const std::string& salutation);

// Replaces {{key}} with values[key]; unknown variables stay as they are.
std::string fillTemplate(const std::string& text, const std::map<std::string, std::string>& values);

struct Sender {
  std::string address;
  std::string displayName;
};

struct ComposedMail {
  std::string recipient;
  std::string message;  // RFC 5322, CRLF line ends, ready for SMTP or an .eml file
};

// The mail for a valid request. `code` is used by scenario 1.
ComposedMail composeMail(const MailRequest& request, const Sender& from, const std::string& code, std::time_t now);

// An RFC 2047 encoded-word header value, folded so no line exceeds 76 characters.
std::string encodeHeaderWord(const std::string& utf8);

std::string base64Lines(const std::string& bytes);

}  // namespace relay
