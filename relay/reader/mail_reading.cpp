#include "mail_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/native_texts.hpp"

namespace reader {

using duskvane::format;
using duskvane::tr;

namespace {

// Where the header block ends (after its blank line) in what has been read so far, or npos.
std::size_t headerEnd(const std::string& bytes, std::size_t from) {
  for (std::size_t at = bytes.find('\n', from); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
    if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
  }
  return std::string::npos;
}

}  // namespace

std::string sizeRefusal(off_t size) {
  if (size >= 0 && static_cast<std::size_t>(size) <= kMaxMailBytes) return "";
  // Near the limit, megabytes with one decimal would read "1.0 MB, over 1 MB".
  std::string amount = size >= off_t(kMaxMailBytes) * 11 / 10 ? format("%.1f MB", double(size) / double(kMaxMailBytes))
                                                              : format(tr("%lld 字节"), static_cast<long long>(size));
  return format(tr("它有 %s，超过了 1 MB 的上限"), amount.c_str());
}

ReadBytes readMailBytes(const std::string& path, bool headerOnly) {
  ReadBytes out;
  // Non-blocking, so a pipe put where a mail was checked cannot hold the reader up.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    out.error = format(tr("无法打开它（%s）"), std::strerror(errno));
    return out;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    out.error = tr("它不是普通文件");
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
      out.error = format(tr("读取时出错（%s）"), std::strerror(errno));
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
  try {
    return relay::parseMailBytes(bytes, headerOnly);
  } catch (const relay::MailFormatError& e) {
    throw std::runtime_error(e.fault == relay::MailFault::NotAMail ? tr("它不是一封邮件") : tr("它没有纯文本的正文"));
  }
}

}  // namespace reader
