#include "mail_fields.hpp"

#include <cstdio>

namespace reader {

const char kProgramTitle[] = "DuskvaneOS 邮件";

std::vector<MailField> mailFields(const relay::MailFile& mail) {
  std::string sender = mail.fromName;
  if (!mail.fromAddress.empty() && mail.fromName != mail.fromAddress) sender += " <" + mail.fromAddress + ">";
  return {
      {"发件人", sender.empty() ? "（未知）" : sender},
      {"收件人", mail.to.empty() ? "（未知）" : mail.to},
      {"日期", localDateText(mail.date)},
      {"主题", subjectText(mail)},
  };
}

std::string localDateText(std::time_t date) {
  if (date == 0) return "（日期不明）";
  std::tm local{};
  localtime_r(&date, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%d年%d月%d日 %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return text;
}

std::string subjectText(const relay::MailFile& mail) { return mail.subject.empty() ? "（无主题）" : mail.subject; }

std::string windowTitle(const relay::MailFile* shown) {
  return shown ? subjectText(*shown) + " - " + kProgramTitle : kProgramTitle;
}

std::string printedMail(const relay::MailFile& mail) {
  std::string out;
  for (const MailField& field : mailFields(mail)) out += field.label + "：" + field.value + "\n";
  out += "\n" + mail.text;
  if (!mail.text.empty() && mail.text.back() != '\n') out += '\n';
  return out;
}

}  // namespace reader
