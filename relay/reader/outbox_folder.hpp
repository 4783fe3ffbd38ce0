// The outbox folder the reader shows: where it is, which files in it count as mails, why any
// other file is refused, and its mails in the order the window lists them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mail_file.hpp"

namespace reader {

// `path` made absolute against `base` (the current folder when empty). Links and ".." are
// left for the outbox check to follow, so a path means what it meant to whoever gave it.
std::string absolutePath(const std::string& path, const std::string& base = "");

// The relay's outbox folder for these settings, absolute. Throws std::runtime_error when
// the settings are bad.
std::string outboxFolder(const std::string& configFile);

// Why `path` is not a mail of the outbox `folder`, as a sentence naming the folder; empty
// when it is one.
std::string refusalOf(const std::string& path, const std::string& folder);

struct OpenedMail {
  std::optional<relay::MailFile> mail;
  std::string error;  // why there is no mail: refused, too big or unreadable
};

// The outbox mail at `path`, or why it is not shown. Reads at most kMaxMailBytes.
OpenedMail openOutboxMail(const std::string& path, const std::string& folder);

// Which version of a file: a file written again (or replaced) has another.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const FileKey& other) const {
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
  }
  bool operator!=(const FileKey& other) const { return !(*this == other); }
};

struct OutboxFile {
  std::string name;  // directly inside the folder
  FileKey key;
  // When it was written: the relay names its mails by the time (UTC) and number it queued
  // them, "20261215-114000-7.eml"; any other file counts from its modification time.
  std::int64_t written = 0;
  std::uint64_t number = 0;  // the relay's number, 0 for other names
};

// True when `a` goes above `b` in the list: newer, then the higher number, then the later
// modification, then the name.
bool listedBefore(const OutboxFile& a, const OutboxFile& b);

// The outbox's mails, newest first, from the folder's entries alone (no file is read), kept
// up to date one name at a time as the folder changes.
class OutboxIndex {
 public:
  explicit OutboxIndex(std::string folder = "");

  const std::string& folder() const { return folder_; }
  std::string pathOf(const OutboxFile& file) const { return folder_ + "/" + file.name; }

  // Lists the folder afresh: empty when it is missing or unreadable.
  void rescan();
  const std::vector<OutboxFile>& files() const { return files_; }
  // Where `name` is listed, or -1.
  long find(const std::string& name) const;

  // What a change of one name did to the list, as positions in it: the row removed (before
  // anything is inserted), the row inserted, or the row whose file was written again in place.
  struct Change {
    long removed = -1;
    long inserted = -1;
    long rewritten = -1;
    FileKey oldKey;  // the version removed or rewritten
  };
  // Looks at `name` again, after the folder said it changed.
  Change update(const std::string& name);

 private:
  std::optional<OutboxFile> look(int directory, const std::string& name) const;

  std::string folder_;
  std::vector<OutboxFile> files_;
  std::unordered_map<std::string, OutboxFile> byName_;
};

}  // namespace reader
