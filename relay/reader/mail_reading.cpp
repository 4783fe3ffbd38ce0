#include "mail_reading.hpp"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace reader {

namespace {

void initGMime() {
  static const bool ready = [] {
    g_mime_init();
    return true;
  }();
  (void)ready;
}

template <typename T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

std::string owned(char* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::string validUtf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  return owned(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

std::string withoutCr(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Where the header block ends (after its blank line) in what has been read so far, or npos.
std::size_t headerEnd(const std::string& bytes, std::size_t from) {
  for (std::size_t at = bytes.find('\n', from); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
    if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
  }
  return std::string::npos;
}

// The first text/plain part, depth first (the relay writes single-part mails; a mail
// program may have added parts around it).
GMimeTextPart* firstPlainText(GMimeObject* object) {
  if (GMIME_IS_TEXT_PART(object)) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type || g_mime_content_type_is_type(type, "text", "plain")) return GMIME_TEXT_PART(object);
    return nullptr;
  }
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
      if (GMimeTextPart* part = firstPlainText(g_mime_multipart_get_part(multipart, i))) return part;
  }
  return nullptr;
}

}  // namespace

std::string sizeRefusal(off_t size) {
  if (size >= 0 && static_cast<std::size_t>(size) <= kMaxMailBytes) return "";
  char amount[64];
  // Near the limit, megabytes with one decimal would read "1.0 MB, over 1 MB".
  if (size >= off_t(kMaxMailBytes) * 11 / 10)
    std::snprintf(amount, sizeof amount, "%.1f MB", double(size) / double(kMaxMailBytes));
  else
    std::snprintf(amount, sizeof amount, "%lld 字节", static_cast<long long>(size));
  return std::string("它有 ") + amount + "，超过了 1 MB 的上限";
}

ReadBytes readMailBytes(const std::string& path, bool headerOnly) {
  ReadBytes out;
  // Non-blocking, so a pipe put where a mail was checked cannot hold the reader up.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    out.error = std::string("无法打开它（") + std::strerror(errno) + "）";
    return out;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    out.error = "它不是普通文件";
    return out;
  }
  if (std::string refusal = sizeRefusal(info.st_size); !refusal.empty()) {
    ::close(fd);
    out.error = refusal;
    out.tooBig = true;
    return out;
  }
  // One byte past the limit tells a file that grew since fstat from one that fits exactly.
  const std::size_t limit = kMaxMailBytes + 1;
  const std::size_t chunk = headerOnly ? 16 * 1024 : limit;
  std::size_t scanned = 0;
  while (out.bytes.size() < limit) {
    std::size_t had = out.bytes.size();
    out.bytes.resize(had + std::min(chunk, limit - had));
    ssize_t got = ::read(fd, out.bytes.data() + had, out.bytes.size() - had);
    if (got < 0 && errno == EINTR) {
      out.bytes.resize(had);
      continue;
    }
    if (got < 0) {
      out.error = std::string("读取时出错（") + std::strerror(errno) + "）";
      out.bytes.clear();
      ::close(fd);
      return out;
    }
    out.bytes.resize(had + std::size_t(got));
    if (got == 0) break;
    if (headerOnly) {
      // The blank line may straddle two reads.
      std::size_t end = headerEnd(out.bytes, scanned > 2 ? scanned - 2 : 0);
      if (end != std::string::npos) {
        out.bytes.resize(end);
        break;
      }
      scanned = out.bytes.size();
    }
  }
  ::close(fd);
  if (out.bytes.size() > kMaxMailBytes) {
    out.bytes.clear();
    out.error = sizeRefusal(off_t(limit));
    out.tooBig = true;
  }
  return out;
}

relay::MailFile parseMail(const std::string& bytes, bool headerOnly) {
  initGMime();
  Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) throw std::runtime_error("它不是一封邮件");

  relay::MailFile mail;
  if (const char* subject = g_mime_message_get_subject(message.get())) mail.subject = validUtf8(subject);
  if (InternetAddressList* from = g_mime_message_get_from(message.get());
      from && internet_address_list_length(from) > 0) {
    InternetAddress* sender = internet_address_list_get_address(from, 0);
    if (INTERNET_ADDRESS_IS_MAILBOX(sender))
      mail.fromAddress = validUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(sender)));
    const char* name = internet_address_get_name(sender);
    mail.fromName = name && *name ? validUtf8(name) : mail.fromAddress;
  }
  if (InternetAddressList* to = g_mime_message_get_to(message.get()); to && internet_address_list_length(to) > 0)
    mail.to = validUtf8(owned(internet_address_list_to_string(to, nullptr, FALSE)));
  if (GDateTime* date = g_mime_message_get_date(message.get())) mail.date = g_date_time_to_unix(date);
  if (headerOnly) return mail;

  GMimeObject* body = g_mime_message_get_mime_part(message.get());
  GMimeTextPart* text = body ? firstPlainText(body) : nullptr;
  if (!text) throw std::runtime_error("它没有纯文本的正文");
  // Decoded from its transfer encoding and converted from its charset to UTF-8.
  mail.text = validUtf8(withoutCr(owned(g_mime_text_part_get_text(text))));
  return mail;
}

}  // namespace reader
