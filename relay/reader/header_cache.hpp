// What the list shows of each mail, read from its header block only when its row is drawn,
// and kept for as long as that version of the file (device, inode, size, modification) is.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <unordered_map>

#include "outbox_folder.hpp"

namespace reader {

struct MailSummary {
  std::string subject;  // one line, bounded; empty when the mail has none
  std::string sender;   // one line, bounded
  std::time_t date = 0;
  std::string error;  // why the headers were not read (then the rest is empty)
  bool tooBig = false;
};

class HeaderCache {
 public:
  // The summary of the file at `path` as it was when it had `key`.
  const MailSummary& summary(const std::string& path, const FileKey& key);
  // Drops a version of a file that is gone or was written again.
  void forget(const FileKey& key) { summaries_.erase(key); }
  void clear() { summaries_.clear(); }
  std::size_t size() const { return summaries_.size(); }

 private:
  struct Hash {
    std::size_t operator()(const FileKey& key) const {
      std::size_t h = std::hash<std::uint64_t>()(std::uint64_t(key.inode));
      for (std::uint64_t part : {std::uint64_t(key.device), std::uint64_t(key.size), std::uint64_t(key.modifiedNs)})
        h ^= std::hash<std::uint64_t>()(part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      return h;
    }
  };
  std::unordered_map<FileKey, MailSummary, Hash> summaries_;
};

}  // namespace reader
