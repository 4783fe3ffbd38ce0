// The outbox folder the reader shows: where it is, which files in it count as mails, and
// why any other file is refused.
#pragma once

#include <ctime>
#include <optional>
#include <string>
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
  std::string error;  // why there is no mail: refused or unreadable
};

// The outbox mail at `path`, or why it is not shown.
OpenedMail openOutboxMail(const std::string& path, const std::string& folder);

struct OutboxEntry {
  std::string path;
  OpenedMail opened;
  std::time_t modified = 0;
};

// The outbox's mails, newest first: by their date, then by when the file was written, then
// by the number in the relay's file name.
std::vector<OutboxEntry> listOutbox(const std::string& folder);

}  // namespace reader
