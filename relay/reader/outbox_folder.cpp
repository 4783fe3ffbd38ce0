/*
 * Decides which directory entries count as mails and keeps them as a sorted vector with a name
 * lookup beside it. Opening a mail asks refusalOf() first, then reads the bytes, then parses them,
 * and a failure at either later stage comes back as a sentence too. The index works from names and
 * stat data: look() judges one entry, rescan() applies it to the whole directory, and update()
 * applies it to one name and reports which rows moved. files_ and byName_ hold copies of the same
 * entries, so they have to change together.
 */
#include "outbox_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "config.hpp"
#include "core/native_texts.hpp"
#include "mail_reading.hpp"

namespace reader {

using duskvane::format;
using duskvane::tr;

namespace {

// A bare ".eml" is not a mail, as something must stand before the ending. The match is
// case-sensitive.
bool endsWithEml(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".eml") == 0; }

std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? buffer : "";
}

bool digits(const std::string& text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Callers check the characters with digits() first, because stoi throws when it finds no number.
int number(const std::string& text, std::size_t from, std::size_t count) {
  return std::stoi(text.substr(from, count));
}

// The time and number in a name the relay gave ("YYYYMMDD-HHMMSS-N.eml", the time in UTC).
bool relayName(const std::string& name, std::int64_t& written, std::uint64_t& queued) {
  // In "20261215-114000-7.eml" (21 characters) the number runs from 16 to 17. For a name under 4
  // characters numberEnd wraps around, but the size test comes first in the condition and returns
  // before it is used. Nineteen digits at most keep the number within 64 bits.
  const std::size_t numberAt = 16, numberEnd = name.size() - 4;
  if (name.size() < numberAt + 1 + 4 || !digits(name, 0, 8) || name[8] != '-' || !digits(name, 9, 6) ||
      name[15] != '-' || numberEnd - numberAt > 19 || !digits(name, numberAt, numberEnd - numberAt))
    return false;
  std::tm utc{};
  utc.tm_year = number(name, 0, 4) - 1900;
  utc.tm_mon = number(name, 4, 2) - 1;
  utc.tm_mday = number(name, 6, 2);
  utc.tm_hour = number(name, 9, 2);
  utc.tm_min = number(name, 11, 2);
  utc.tm_sec = number(name, 13, 2);
  if (utc.tm_mon < 0 || utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 ||
      utc.tm_min > 59 || utc.tm_sec > 60)
    return false;
  // timegm reads the fields as UTC, so the local time zone does not shift the order.
  written = timegm(&utc);
  queued = std::stoull(name.substr(numberAt, numberEnd - numberAt));
  return true;
}

FileKey keyOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size,
          std::int64_t(info.st_mtim.tv_sec) * 1000000000 + std::int64_t(info.st_mtim.tv_nsec)};
}

}  // namespace

std::string absolutePath(const std::string& path, const std::string& base) {
  if (path.empty() || path.front() == '/') return path;
  std::string from = base;
  if (from.empty()) {
    // With an error_code, current_path reports failure without throwing; `from` is then empty and
    // the path is put right under "/".
    std::error_code error;
    from = std::filesystem::current_path(error).string();
  }
  return from + (from.empty() || from.back() != '/' ? "/" : "") + path;
}

std::string outboxFolder(const std::string& configFile) {
  return absolutePath(relay::loadConfig(configFile).outboxDir);
}

std::string refusalOf(const std::string& path, const std::string& folder) {
  if (relay::isOutboxMail(path, folder)) return "";
  // The check above decides; this only finds the words for why.
  const char* reason;
  // The ending is judged on the file a link leads to, not on the name of the link.
  std::string target = resolved(path);
  struct stat info {};
  if (target.empty() || stat(target.c_str(), &info) != 0)
    reason = tr("找不到这个文件");
  else if (!S_ISREG(info.st_mode) || !endsWithEml(target))
    reason = tr("它不是 .eml 邮件文件");
  else
    reason = tr("它不在邮件文件夹里");
  // TRANSLATORS: the file named, why it is refused, and the mail folder.
  return format(tr("无法打开 %s：%s。\nDuskvaneOS 邮件只打开邮件文件夹 %s 里的 .eml 邮件。"), path.c_str(), reason,
                folder.c_str());
}

OpenedMail openOutboxMail(const std::string& path, const std::string& folder) {
  if (std::string refusal = refusalOf(path, folder); !refusal.empty()) return {std::nullopt, refusal};
  ReadBytes read = readMailBytes(path, false);
  if (read.tooBig)
    return {std::nullopt, format(tr("无法打开 %s：%s。\nDuskvaneOS 邮件只打开不超过 1 MB 的邮件。"), path.c_str(),
                                 read.error.c_str())};
  if (!read.error.empty())
    // TRANSLATORS: the file, and why it cannot be read.
    return {std::nullopt, format(tr("无法读取这封邮件（%s）：%s。"), path.c_str(), read.error.c_str())};
  // A parser exception becomes the error text here, so the window has just one kind of failure to
  // handle.
  try {
    return {parseMail(read.bytes, false), ""};
  } catch (const std::exception& error) {
    return {std::nullopt, format(tr("无法读取这封邮件（%s）：%s。"), path.c_str(), error.what())};
  }
}

// The name comes last so that two different files never tie: names are unique in a folder, and the
// binary search in find() relies on landing on the exact entry.
bool listedBefore(const OutboxFile& a, const OutboxFile& b) {
  if (a.written != b.written) return a.written > b.written;
  if (a.number != b.number) return a.number > b.number;
  if (a.key.modifiedNs != b.key.modifiedNs) return a.key.modifiedNs > b.key.modifiedNs;
  return a.name > b.name;
}

OutboxIndex::OutboxIndex(std::string folder) : folder_(std::move(folder)) {}

std::optional<OutboxFile> OutboxIndex::look(int directory, const std::string& name) const {
  // A name with a slash would reach outside the folder itself.
  if (!endsWithEml(name) || name.find('/') != std::string::npos) return std::nullopt;
  struct stat info {};
  if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  // A file right in the folder is one of its mails; a link is, where it leads to one.
  if (S_ISLNK(info.st_mode)) {
    // The second fstatat follows the link, so the key describes the mail it leads to and changes
    // when that mail does.
    if (!relay::isOutboxMail(folder_ + "/" + name, folder_) || fstatat(directory, name.c_str(), &info, 0) != 0)
      return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  OutboxFile file{name, keyOf(info)};
  // relayName() writes its results only on success, so other names keep the number 0.
  if (!relayName(name, file.written, file.number)) file.written = info.st_mtim.tv_sec;
  return file;
}

void OutboxIndex::rescan() {
  files_.clear();
  byName_.clear();
  DIR* directory = opendir(folder_.c_str());
  if (!directory) return;
  while (dirent* entry = readdir(directory)) {
    if (auto file = look(dirfd(directory), entry->d_name)) files_.push_back(std::move(*file));
  }
  closedir(directory);
  std::sort(files_.begin(), files_.end(), listedBefore);
  byName_.reserve(files_.size());
  for (const OutboxFile& file : files_) byName_.emplace(file.name, file);
}

// byName_ supplies the sort fields the entry was listed under, which the binary search needs; the
// file's present state on disk would lead to the wrong place.
long OutboxIndex::find(const std::string& name) const {
  auto known = byName_.find(name);
  if (known == byName_.end()) return -1;
  auto at = std::lower_bound(files_.begin(), files_.end(), known->second, listedBefore);
  return at != files_.end() && at->name == name ? long(at - files_.begin()) : -1;
}

OutboxIndex::Change OutboxIndex::update(const std::string& name) {
  Change change;
  // Stays empty when the folder cannot be opened, so the name is then handled as gone.
  std::optional<OutboxFile> now;
  if (int directory = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); directory >= 0) {
    now = look(directory, name);
    close(directory);
  }
  long was = find(name);
  if (was >= 0) {
    const OutboxFile& old = files_[std::size_t(was)];
    if (now && now->key == old.key && now->written == old.written) return change;
    // Copied before the erase, which ends the life of what `old` refers to.
    change.oldKey = old.key;
    files_.erase(files_.begin() + was);
    byName_.erase(name);
  }
  if (!now) {
    change.removed = was;
    return change;
  }
  // Searched after the old entry is out, so both positions count in the shortened list. A mail
  // going from row 3 to the top gives removed 3 and inserted 0; one landing on row 3 again is
  // reported as rewritten 3.
  long at = std::lower_bound(files_.begin(), files_.end(), *now, listedBefore) - files_.begin();
  files_.insert(files_.begin() + at, *now);
  byName_.emplace(name, *now);
  if (was == at) {
    change.rewritten = at;
  } else {
    change.removed = was;
    change.inserted = at;
  }
  return change;
}

}  // namespace reader
