/*
 * Turns a decoded mail into the strings shown in the window and on the terminal. Sender, recipient
 * and subject all pass through oneLine, while the body has its own loop in printedMail because its
 * line structure must survive. printedMail prints the rows that mailFields builds, so a change to
 * a field there shows up in its output too.
 */
#include "mail_fields.hpp"

#include <glib.h>

#include <cstdio>

#include "core/native_texts.hpp"

namespace reader {

using duskvane::format;
using duskvane::tr;

namespace {

bool isControl(gunichar c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// The two Unicode separators lie outside isControl's ranges, so they are named here.
bool breaksLine(gunichar c) { return isControl(c) || c == ' ' || c == 0x2028 || c == 0x2029; }

// The character walks below need valid UTF-8, as GLib's stepping functions do not check it. An
// embedded NUL also counts as invalid and is replaced, so copying the result as a C string loses
// nothing.
std::string validUtf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

}  // namespace

const char* programTitle() { return tr("DuskvaneOS 邮件"); }

std::string oneLine(const std::string& text, std::size_t maxCharacters) {
  const std::string valid = validUtf8(text);
  std::string out;
  std::size_t characters = 0;
  bool blank = false;
  const char* end = valid.data() + valid.size();
  for (const char* at = valid.data(); at < end; at = g_utf8_next_char(at)) {
    gunichar c = g_utf8_get_char(at);
    if (breaksLine(c)) {
      // A blank is only noted here and written before the next visible character, so leading and
      // trailing ones vanish.
      blank = !out.empty();
      continue;
    }
    // With a limit of 5, "ab  cdef" gives "ab cd…": the ellipsis comes on top of the limit, and
    // "ab cd" itself stays uncut.
    if (characters + (blank ? 1 : 0) >= maxCharacters) return out + "…";
    if (blank) {
      out += ' ';
      ++characters;
      blank = false;
    }
    out.append(at, g_utf8_next_char(at) - at);
    ++characters;
  }
  return out;
}

std::vector<MailField> mailFields(const relay::MailFile& mail) {
  std::string sender = mail.fromName;
  // An empty name leaves a leading space here, which oneLine drops.
  if (!mail.fromAddress.empty() && mail.fromName != mail.fromAddress) sender += " <" + mail.fromAddress + ">";
  sender = oneLine(sender, kFieldCharacters);
  std::string to = oneLine(mail.to, kFieldCharacters);
  return {
      {tr("发件人"), sender.empty() ? tr("（未知）") : sender},
      {tr("收件人"), to.empty() ? tr("（未知）") : to},
      {tr("日期"), localDateText(mail.date)},
      {tr("主题"), subjectText(mail.subject, kFieldCharacters)},
  };
}

std::string localDateText(std::time_t date) {
  if (date == 0) return tr("（日期不明）");
  std::tm local{};
  localtime_r(&date, &local);
  // TRANSLATORS: year, month, day, hour and minute, in this order.
  return format(tr("%d年%d月%d日 %02d:%02d"), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min);
}

std::string subjectText(const std::string& subject, std::size_t maxCharacters) {
  std::string line = oneLine(subject, maxCharacters);
  return line.empty() ? tr("（无主题）") : line;
}

std::string windowTitle(const relay::MailFile* shown) {
  return shown ? subjectText(shown->subject, kTitleCharacters) + " - " + programTitle() : programTitle();
}

std::string printedMail(const relay::MailFile& mail) {
  std::string out;
  for (const MailField& field : mailFields(mail))
    // TRANSLATORS: a field of a mail as printed on the terminal: its name, then its value.
    out += format(tr("%s：%s"), field.label.c_str(), field.value.c_str()) + "\n";
  out += "\n";
  // Escape sequences in a mail would otherwise drive the terminal it is printed on.
  const std::string text = validUtf8(mail.text);
  const char* end = text.data() + text.size();
  for (const char* at = text.data(); at < end; at = g_utf8_next_char(at)) {
    gunichar c = g_utf8_get_char(at);
    // Line end and tab are themselves control characters, hence the exemption; a carriage return
    // is replaced.
    if (c == '\n' || c == '\t' || !isControl(c))
      out.append(at, g_utf8_next_char(at) - at);
    else
      out += "\xEF\xBF\xBD";  // U+FFFD
  }
  if (!text.empty() && text.back() != '\n') out += '\n';
  return out;
}

}  // namespace reader
