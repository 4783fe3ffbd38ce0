// Removing an address's mails from the outbox: the recipient read from each file's own
// header, and each file of theirs overwritten before it is unlinked (unless another name
// shares its bytes).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

// The address in a mail's To: header, as the relay writes it ("To: <a@b.cd>"), or "" when the
// headers have none.
std::string mailRecipient(std::string_view message);

// Overwrites the regular file `name` in the open folder `dir` with zeros, syncs it and
// unlinks it; a link is never followed. A file with more than one name (a hard link) is
// only unlinked, never overwritten: the zeros would reach the file under its other names,
// which may be anyone's; `onlyUnlinked` then says so. "" when done, else what went wrong.
std::string shredFile(int dir, const std::string& name, bool* onlyUnlinked = nullptr);
// The same for a file's whole path.
std::string shredFileAt(const std::string& path);

struct OutboxErasure {
  long long removed = 0;
  std::vector<std::string> problems;  // files that matched but could not be removed, and why
  // Of those removed, the names whose bytes live on under another name: only unlinked.
  std::vector<std::string> linkedElsewhere;
};

// Shreds every .eml file in `folder`, and every .eml.part (a mail being written, or one a
// crash cut short), whose To: address `isRecipient` accepts. Other names, links and
// anything but regular files are left alone. A folder that is not there holds nothing to
// remove.
OutboxErasure eraseFromOutbox(const std::string& folder, const std::function<bool(const std::string&)>& isRecipient);

// Shreds every .eml.part file in `folder`: mails whose writing a crash or a kill cut short.
// Only for a relay that holds its data folder's lock and has not started delivering, so
// that none of them is being written. Their mails are still waiting in the queue and are
// written again.
OutboxErasure removeInterruptedMails(const std::string& folder);

}  // namespace relay
