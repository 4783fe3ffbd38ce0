/*
 * Decodes mails through GMime into a MailFile and decides which files count as outbox mails.
 * readMailFile maps a file, copies its bytes and hands them to parseMailBytes, which fills the
 * headers first and looks for the plain text last. Strings allocated by GLib pass through owned,
 * and each decoded field through validUtf8, so the result is UTF-8 whatever the mail held. Format
 * failures travel as MailFormatError, which readMailFile turns into a message naming the file.
 * textExcerpt and isOutboxMail stand apart and need no GMime set-up.
 */
#include "mail_file.hpp"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace relay {

namespace {

// The function-local static runs g_mime_init once, on the first call, even when several threads
// arrive together.
void initGMime() {
  static const bool ready = [] {
    g_mime_init();
    return true;
  }();
  (void)ready;
}

template <typename T>
struct Unref {
  // unique_ptr skips the deleter for a null pointer, so a failed constructor call needs no extra
  // check here.
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

// Takes over a string allocated by GLib: it is copied and then freed, so the caller must not use
// the pointer again. Null gives an empty string.
std::string owned(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Drops every carriage return, so "a\r\nb" becomes "a\nb".
std::string withoutCr(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// The first text/plain part, depth first (the relay writes single-part mails; a mail
// program may have added parts around it).
GMimeTextPart* firstPlainText(GMimeObject* object) {
  if (GMIME_IS_TEXT_PART(object)) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type || g_mime_content_type_is_type(type, "text", "plain")) return GMIME_TEXT_PART(object);
    // A text part of another kind, such as text/html, yields null, which lets the loop below go on
    // to its siblings.
    return nullptr;
  }
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
      if (GMimeTextPart* part = firstPlainText(g_mime_multipart_get_part(multipart, i))) return part;
  }
  return nullptr;
}

// Text that is already valid comes back unchanged; otherwise each bad byte is replaced with
// U+FFFD.
std::string validUtf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  return owned(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace

MailFile parseMailBytes(const std::string& bytes, bool headerOnly) {
  initGMime();
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  // The message owns the headers and parts fetched below. Those pointers are borrowed: they are
  // not released here and must not outlive it.
  Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) throw MailFormatError(MailFault::NotAMail, "it is not a mail");

  MailFile mail;
  if (const char* subject = g_mime_message_get_subject(message.get())) mail.subject = validUtf8(subject);
  if (InternetAddressList* from = g_mime_message_get_from(message.get());
      from && internet_address_list_length(from) > 0) {
    // Only the first sender is kept. A group has a name but no address, so fromAddress stays empty
    // for it.
    InternetAddress* sender = internet_address_list_get_address(from, 0);
    if (INTERNET_ADDRESS_IS_MAILBOX(sender))
      mail.fromAddress = validUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(sender)));
    const char* name = internet_address_get_name(sender);
    mail.fromName = name && *name ? validUtf8(name) : mail.fromAddress;
  }
  if (InternetAddressList* to = g_mime_message_get_to(message.get()); to && internet_address_list_length(to) > 0)
    mail.to = validUtf8(owned(internet_address_list_to_string(to, nullptr, FALSE)));
  if (GDateTime* date = g_mime_message_get_date(message.get())) mail.date = g_date_time_to_unix(date);
  // Leaving here means a header-only read never fails for lack of plain text; NotAMail is its only
  // format fault.
  if (headerOnly) return mail;

  GMimeObject* body = g_mime_message_get_mime_part(message.get());
  GMimeTextPart* text = body ? firstPlainText(body) : nullptr;
  if (!text) throw MailFormatError(MailFault::NoPlainText, "it holds no plain text");
  // Decoded from its transfer encoding and converted from its charset to UTF-8.
  mail.text = validUtf8(withoutCr(owned(g_mime_text_part_get_text(text))));
  return mail;
}

MailFile readMailFile(const std::string& path) {
  // The relay's own mails are a few KiB; nothing larger is read whole.
  constexpr std::size_t kLargest = std::size_t(1) << 20;
  GError* error = nullptr;
  GMappedFile* file = g_mapped_file_new(path.c_str(), FALSE, &error);
  if (!file) {
    std::string reason = error ? error->message : "cannot open it";
    g_clear_error(&error);
    throw std::runtime_error("cannot read " + path + ": " + reason);
  }
  std::size_t size = g_mapped_file_get_length(file);
  // An empty file may have no mapped contents, hence the "" fallback. For a file above the limit
  // zero bytes are copied, so the mapping can be released before the size error is thrown below.
  std::string bytes(g_mapped_file_get_contents(file) ? g_mapped_file_get_contents(file) : "", size <= kLargest ? size : 0);
  g_mapped_file_unref(file);
  if (size > kLargest) throw std::runtime_error("cannot read " + path + ": it is larger than 1 MiB");
  try {
    return parseMailBytes(bytes, false);
  } catch (const MailFormatError& e) {
    throw std::runtime_error(path + (e.fault == MailFault::NotAMail ? " is not a mail" : " holds no plain text"));
  }
}

std::string textExcerpt(const std::string& text, std::size_t maxCharacters) {
  // The templates break lines by hand. A run of blanks becomes one space, except between
  // two Chinese characters, where a reader expects none.
  std::string squeezed;
  // A blank is only noted here and written when the next visible character comes, so leading and
  // trailing blanks vanish.
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      blank = !squeezed.empty();
      continue;
    }
    // Any byte of a multi-byte UTF-8 character is 0x80 or above, so testing single bytes is
    // enough: "中\n文" becomes "中文", while "a\nb" becomes "a b" and "中\na" keeps a space.
    bool wide = static_cast<unsigned char>(c) >= 0x80;
    if (blank && !(wide && static_cast<unsigned char>(squeezed.back()) >= 0x80)) squeezed += ' ';
    blank = false;
    squeezed += c;
  }
  const char* start = squeezed.c_str();
  if (g_utf8_strlen(start, -1) <= static_cast<glong>(maxCharacters)) return squeezed;
  // Counts characters, not bytes, so no character is split. With a limit of 6, "hello world" is
  // cut to "hello ", loses its trailing space and ends as "hello…".
  const char* end = g_utf8_offset_to_pointer(start, static_cast<glong>(maxCharacters));
  std::string cut(start, end);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "…";
}

bool isOutboxMail(const std::string& path, const std::string& folder) {
  char resolvedFile[PATH_MAX], resolvedFolder[PATH_MAX];
  // realpath fails for a path that does not exist, so a missing file or folder gives false.
  if (!realpath(path.c_str(), resolvedFile) || !realpath(folder.c_str(), resolvedFolder)) return false;
  std::string file = resolvedFile;
  std::size_t slash = file.rfind('/');
  // For a file directly under the root the part before the slash is empty, so "/" is put in its
  // place to match realpath's spelling.
  std::string parent = slash == 0 ? std::string("/") : file.substr(0, slash);
  struct stat info {};
  // The size test comes first because size() - 4 would wrap around on a shorter string. S_ISREG
  // turns away a directory named like a mail.
  return parent == resolvedFolder && file.size() > 4 && file.compare(file.size() - 4, 4, ".eml") == 0 &&
         stat(resolvedFile, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace relay
