// How the reader shows a mail: the header lines in the order the window lists them, the
// local date, the window title and the whole mail as --print writes it.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "mail_file.hpp"

namespace reader {

struct MailField {
  std::string label;  // "发件人" and so on
  std::string value;
};

// 发件人, 收件人, 日期, 主题, each as a person reads it.
std::vector<MailField> mailFields(const relay::MailFile& mail);

// "2026年12月15日 19:40" in the local time zone; a mail without a readable date says so.
std::string localDateText(std::time_t date);

// The subject as shown in titles and lists, with a word for a mail that has none.
std::string subjectText(const relay::MailFile& mail);

// "<subject> - DuskvaneOS 邮件" for a shown mail, the program's name alone otherwise.
std::string windowTitle(const relay::MailFile* shown);

// The fields, a blank line and the text, ending with a line end.
std::string printedMail(const relay::MailFile& mail);

extern const char kProgramTitle[];

}  // namespace reader
