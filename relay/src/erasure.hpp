// Removing an address's mails from the outbox: the recipient read from each file's own
// header, and each file of theirs overwritten before it is unlinked.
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
// unlinks it; a link is never followed. "" when done, else what went wrong.
std::string shredFile(int dir, const std::string& name);
// The same for a file's whole path.
std::string shredFileAt(const std::string& path);

struct OutboxErasure {
  long long removed = 0;
  std::vector<std::string> problems;  // files that matched but could not be removed, and why
};

// Shreds every .eml file in `folder` whose To: address `isRecipient` accepts. Names that are
// not .eml, links and anything but regular files are left alone. A folder that is not there
// holds nothing to remove.
OutboxErasure eraseFromOutbox(const std::string& folder, const std::function<bool(const std::string&)>& isRecipient);

}  // namespace relay
