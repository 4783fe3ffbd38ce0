/*
 * Builds the list's summary of a mail on first request and answers later requests from a map keyed
 * by file version. Size is checked first, then the bytes are read, then the headers parsed, and a
 * failure at any step is stored as the summary's error. Failures are thus remembered as well, and
 * a file is not tried again until its key changes or is forgotten.
 */
#include "header_cache.hpp"

#include <stdexcept>

#include "mail_fields.hpp"
#include "mail_reading.hpp"

namespace reader {

// The returned reference survives later insertions, since unordered_map does not move its
// elements, but not forget for that key or clear.
const MailSummary& HeaderCache::summary(const std::string& path, const FileKey& key) {
  if (auto known = summaries_.find(key); known != summaries_.end()) return known->second;
  MailSummary summary;
  // Refused from the size the folder listing already has: not a byte of it is read.
  if (std::string refusal = sizeRefusal(key.size); !refusal.empty()) {
    summary.error = refusal;
    summary.tooBig = true;
  } else if (ReadBytes read = readMailBytes(path, true); !read.error.empty()) {
    summary.error = read.error;
    summary.tooBig = read.tooBig;
  } else {
    try {
      relay::MailFile headers = parseMail(read.bytes, true);
      summary.subject = oneLine(headers.subject, kListCharacters);
      std::string sender = headers.fromName;
      // fromName repeats the address when the mail gives no display name, so the address is added
      // only where it differs.
      if (!headers.fromAddress.empty() && headers.fromName != headers.fromAddress)
        sender += " <" + headers.fromAddress + ">";
      summary.sender = oneLine(sender, kListCharacters);
      summary.date = headers.date;
    } catch (const std::exception& error) {
      summary.error = error.what();
    }
  }
  return summaries_.emplace(key, std::move(summary)).first->second;
}

}  // namespace reader
