// Reading a mail the relay wrote to its outbox, decoded by GMime: the sender, recipient,
// date, subject and plain text as a person reads them.
#pragma once

#include <ctime>
#include <stdexcept>
#include <string>

namespace relay {

struct MailFile {
  std::string fromName;  // the display name, or the address where there is none
  std::string fromAddress;
  std::string to;        // as written, decoded
  std::time_t date = 0;  // 0 when the mail has no readable date
  std::string subject;
  std::string text;  // the first text part, with plain \n line ends
};

// Why bytes are not a mail one can read.
enum class MailFault { NotAMail, NoPlainText };

struct MailFormatError : std::runtime_error {
  MailFormatError(MailFault fault, const char* what) : std::runtime_error(what), fault(fault) {}
  MailFault fault;
};

// A mail from its bytes: its header fields, and unless `headerOnly` its first plain text
// (decoded from its transfer encoding and charset), all as valid UTF-8. Throws
// MailFormatError.
MailFile parseMailBytes(const std::string& bytes, bool headerOnly);

// Parses the file. Throws std::runtime_error naming the file and what is wrong with it.
MailFile readMailFile(const std::string& path);

// The beginning of a mail's text for a notice: lines joined by spaces, blank runs squeezed,
// cut at a character boundary after at most `maxCharacters` characters with "…" added.
std::string textExcerpt(const std::string& text, std::size_t maxCharacters);

// True when `path` names an existing .eml file directly inside `folder` (after following
// links on both), the only files the reader opens.
bool isOutboxMail(const std::string& path, const std::string& folder);

}  // namespace relay
