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

// The four scenarios' templates in each language and the values the relay fills in from
// the game's settings, embedded at build time. The Traditional Chinese ones are made from
// the Simplified ones by OpenCC as the relay is built.
const MailTemplate& templateFor(int scenario, Language language = kDefaultLanguage);
const std::string& calculatorExpression();

// A six-character verification code from letters and digits without look-alikes
// (0 O 1 l I), drawn from the system's cryptographic random source.
std::string newVerificationCode();

// How the ending's mail addresses the player, as the form of the page in that language
// asks for name and salutation. In Chinese: the name with the salutation after it, the
// form's "其他" left out, and a space between the two only where both are Latin
// ("李四先生", "John Mr."). In English: the salutation, one space and the name, the form's
// "Other" (in any case) left out, spaces around either ignored ("Mr. Parker").
std::string addresseeOf(const std::string& name, const std::string& salutation, Language language = kDefaultLanguage);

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

// The value of the header `name` as it is written: as it is when it is printable ASCII that
// fits one line and reads as no encoded word, else encodeHeaderWord's.
std::string headerValue(const std::string& name, const std::string& utf8);

std::string base64Lines(const std::string& bytes);

}  // namespace relay
