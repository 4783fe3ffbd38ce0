#include "private_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace relay {

namespace {

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Takes group and other permissions off `name` in `dir` (AT_FDCWD for a path) without
// following a link: it is opened, never through one, and changed through the descriptor.
void makePrivate(int dir, const std::string& name, unsigned mode, std::vector<std::string>& problems) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Not there, or a link (ELOOP): nothing of the relay's own to change.
    if (errno != ENOENT && errno != ELOOP) problems.push_back("cannot open " + name + ": " + std::strerror(errno));
    return;
  }
  struct stat status {};
  if (::fstat(fd, &status) == 0 && (status.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0)
    problems.push_back("cannot make " + name + " private: " + std::strerror(errno));
  ::close(fd);
}

}  // namespace

std::vector<std::string> makeRelayFilesPrivate(const RelayConfig& config) {
  std::vector<std::string> problems;
  makePrivate(AT_FDCWD, config.dataDir, kPrivateFolderMode, problems);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    makePrivate(AT_FDCWD, config.dataDir + "/queue.sqlite3" + suffix, kPrivateFileMode, problems);
  makePrivate(AT_FDCWD, config.outboxDir, kPrivateFolderMode, problems);
  int outbox = ::open(config.outboxDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (outbox < 0) return problems;
  if (DIR* listing = ::fdopendir(::dup(outbox))) {
    while (dirent* entry = ::readdir(listing))
      if (std::string_view name = entry->d_name; endsWith(name, ".eml") || endsWith(name, ".eml.part"))
        makePrivate(outbox, entry->d_name, kPrivateFileMode, problems);
    ::closedir(listing);
  }
  ::close(outbox);
  return problems;
}

}  // namespace relay
