// How the reader shows a mail: the header lines in the order the window lists them, the
// local date, the window title and the whole mail as --print writes it. Whatever a header
// holds comes out as one line of bounded length.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "mail_file.hpp"

namespace reader {

struct MailField {
  std::string label;  // "发件人" and so on
  std::string value;
};

// How many characters of a header go where. Past them the text ends in "…".
constexpr std::size_t kTitleCharacters = 80;     // the window's title
constexpr std::size_t kListCharacters = 160;     // a row of the list (which cuts it to its width)
constexpr std::size_t kFieldCharacters = 400;    // the fields above the mail's text, --print

// `text` as one line of at most `maxCharacters` characters: line ends, tabs and other control
// characters become spaces, runs of blanks one space, and invalid UTF-8 the replacement
// character; a longer text is cut at a character and ends in "…".
std::string oneLine(const std::string& text, std::size_t maxCharacters);

// 发件人, 收件人, 日期, 主题, each as a person reads it.
std::vector<MailField> mailFields(const relay::MailFile& mail);

// "2026年12月15日 19:40" (in English "2026-12-15 19:40") in the local time zone; a mail without
// a readable date says so.
std::string localDateText(std::time_t date);

// The subject as shown in lists and fields (at most `maxCharacters`), with a word for a mail
// that has none.
std::string subjectText(const std::string& subject, std::size_t maxCharacters);

// "<subject> - DuskvaneOS 邮件" for a shown mail, the program's name alone otherwise.
std::string windowTitle(const relay::MailFile* shown);

// The fields, a blank line and the text, ending with a line end. Meant for a terminal: the
// text keeps its line ends and tabs, and no other control character.
std::string printedMail(const relay::MailFile& mail);

// The program's name as its windows and the desktop show it: "DuskvaneOS 邮件".
const char* programTitle();

}  // namespace reader
