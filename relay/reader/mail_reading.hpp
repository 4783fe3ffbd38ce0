// Reading an outbox file for the reader, never more than kMaxMailBytes of it: the whole mail
// for the window and --print, or only its header block for the list.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "mail_file.hpp"

namespace reader {

// The largest mail the reader opens. The relay's own mails are a few KiB; anything near this
// is not one of the game's, and reading it whole would hold the window up.
constexpr std::size_t kMaxMailBytes = std::size_t(1) << 20;

struct ReadBytes {
  std::string bytes;
  std::string error;  // why nothing was read, in a few words ("它有 20.0 MB，超过了 1 MB 的上限")
  bool tooBig = false;
};

// The file's bytes, all of them (`headerOnly` false) or up to the blank line that ends its
// header block. A file over kMaxMailBytes is refused from its size, before any read; one
// that grows past it while being read is refused too.
ReadBytes readMailBytes(const std::string& path, bool headerOnly);

// Why a file of `size` bytes is not opened, as readMailBytes says it; empty when it fits.
std::string sizeRefusal(off_t size);

// A mail from its bytes, decoded as readMailFile decodes a file: its header fields, and
// unless `headerOnly` its first plain text. Throws std::runtime_error saying (in a few
// words) why when the bytes are not a mail or hold no plain text.
relay::MailFile parseMail(const std::string& bytes, bool headerOnly);

}  // namespace reader
