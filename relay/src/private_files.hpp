// The relay's files hold players' addresses and mails: its folders are its user's alone
// (0700), and so are its files (0600), whatever the umask it was started with.
#pragma once

#include <string>
#include <vector>

#include "config.hpp"

namespace relay {

constexpr unsigned kPrivateFolderMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;

// Brings the data folder, the queue's files, the outbox folder and its mails (as an older
// version or another umask left them) down to those modes. A link is left as it is, and so
// is whatever is not there. Returns what could not be changed, and why. To be called before
// the queue is opened in this process: the files are opened to be changed, and closing a
// descriptor of the database drops every lock the process holds on it.
std::vector<std::string> makeRelayFilesPrivate(const RelayConfig& config);

}  // namespace relay
