#include "erasure.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace relay {

namespace {

std::string failure(const std::string& what, const std::string& name) {
  return "cannot " + what + " " + name + ": " + std::strerror(errno);
}

bool startsWithoutCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The headers of a mail are read no further than this: the relay's own fill a few hundred
// bytes.
constexpr std::size_t kHeaderBytes = 64 * 1024;

}  // namespace

std::string mailRecipient(std::string_view message) {
  std::string value;
  bool inTo = false;
  while (!message.empty()) {
    std::size_t end = message.find('\n');
    std::string_view line = message.substr(0, end);
    message.remove_prefix(end == std::string_view::npos ? message.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the end of the headers
    bool continued = line.front() == ' ' || line.front() == '\t';
    if (inTo && continued) {
      value += line;
      continue;
    }
    if (!value.empty()) break;
    inTo = startsWithoutCase(line, "to:");
    if (inTo) value = line.substr(3);
  }
  std::string_view address = trimmed(value);
  std::size_t open = address.find('<');
  std::size_t close = address.find('>', open == std::string_view::npos ? 0 : open);
  if (open != std::string_view::npos && close != std::string_view::npos)
    address = trimmed(address.substr(open + 1, close - open - 1));
  return std::string(address);
}

std::string shredFile(int dir, const std::string& name, bool* onlyUnlinked) {
  if (onlyUnlinked) *onlyUnlinked = false;
  // O_NONBLOCK: a pipe planted under the name does not hold the caller; it is no regular file.
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failure("open", name);
  struct stat status {};
  std::string problem;
  if (::fstat(fd, &status) != 0) {
    problem = failure("read", name);
  } else if (!S_ISREG(status.st_mode)) {
    problem = name + " is not a regular file";
  } else if (status.st_nlink > 1) {
    // Another name shares these bytes: a file of someone else's, elsewhere, that the zeros
    // would destroy. Only this name goes.
    if (onlyUnlinked) *onlyUnlinked = true;
  } else {
    static const char zeros[16 * 1024] = {};
    off_t done = 0;
    while (problem.empty() && done < status.st_size) {
      auto size = static_cast<std::size_t>(std::min<off_t>(sizeof zeros, status.st_size - done));
      ssize_t n = ::pwrite(fd, zeros, size, done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        problem = failure("overwrite", name);
      else
        done += n;
    }
    // The zeros reach the disk before the name goes: unlinked first, the old blocks could be
    // freed with their text still on them.
    if (problem.empty() && ::fsync(fd) != 0) problem = failure("overwrite", name);
  }
  ::close(fd);
  if (problem.empty() && ::unlinkat(dir, name.c_str(), 0) != 0) problem = failure("remove", name);
  return problem;
}

std::string shredFileAt(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failure("open", folder);
  std::string problem = shredFile(dir, path.substr(slash + 1));
  if (problem.empty() && ::fsync(dir) != 0) problem = failure("sync the folder", folder);
  ::close(dir);
  return problem;
}

namespace {

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The names in `dir` of mails (.eml) and, with `interrupted`, of mails being written or left
// half-written (.eml.part). Listed first: the folder is changed while it is read.
std::vector<std::string> mailNames(int dir, bool mails, bool interrupted, const std::string& folder,
                                   std::vector<std::string>& problems) {
  std::vector<std::string> names;
  if (DIR* listing = ::fdopendir(::dup(dir))) {
    while (dirent* entry = ::readdir(listing)) {
      std::string_view name = entry->d_name;
      if ((mails && endsWith(name, ".eml") && name.size() > 4) ||
          (interrupted && endsWith(name, ".eml.part") && name.size() > 9))
        names.emplace_back(name);
    }
    ::closedir(listing);
  } else {
    problems.push_back(failure("list", folder));
  }
  return names;
}

// Shreds `name`, counting it in `erasure`.
void shredInto(OutboxErasure& erasure, int dir, const std::string& name) {
  bool onlyUnlinked = false;
  if (std::string problem = shredFile(dir, name, &onlyUnlinked); !problem.empty()) {
    erasure.problems.push_back(problem);
    return;
  }
  ++erasure.removed;
  if (onlyUnlinked) erasure.linkedElsewhere.push_back(name);
}

}  // namespace

OutboxErasure eraseFromOutbox(const std::string& folder, const std::function<bool(const std::string&)>& isRecipient) {
  OutboxErasure erasure;
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    if (errno != ENOENT) erasure.problems.push_back(failure("open", folder));
    return erasure;
  }
  // A .part file is a mail the relay is writing now, or one a crash cut short: its headers
  // come first, so even a cut one names its recipient.
  for (const std::string& name : mailNames(dir, true, true, folder, erasure.problems)) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      // A link (ELOOP) is none of the relay's mails; a file gone meanwhile (a .part renamed
      // into place is found under its new name) has nothing left.
      if (errno != ELOOP && errno != ENOENT) erasure.problems.push_back(failure("read", name));
      continue;
    }
    struct stat status {};
    std::string head;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
      head.resize(kHeaderBytes);
      ssize_t n;
      do n = ::read(fd, head.data(), head.size());
      while (n < 0 && errno == EINTR);
      if (n < 0) erasure.problems.push_back(failure("read", name));
      head.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (head.empty() || !isRecipient(mailRecipient(head))) continue;
    shredInto(erasure, dir, name);
  }
  if (erasure.removed > 0 && ::fsync(dir) != 0) erasure.problems.push_back(failure("sync the folder", folder));
  ::close(dir);
  return erasure;
}

OutboxErasure removeInterruptedMails(const std::string& folder) {
  OutboxErasure erasure;
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    if (errno != ENOENT) erasure.problems.push_back(failure("open", folder));
    return erasure;
  }
  for (const std::string& name : mailNames(dir, false, true, folder, erasure.problems)) {
    struct stat status {};
    // Links and whatever is no regular file are none of the relay's writing.
    if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    shredInto(erasure, dir, name);
  }
  if (erasure.removed > 0 && ::fsync(dir) != 0) erasure.problems.push_back(failure("sync the folder", folder));
  ::close(dir);
  return erasure;
}

}  // namespace relay
