// Telling the player that a mail has arrived, as a mail program on their desktop would. The
// desktop's side sits behind this seam: without it the relay builds and runs as before and
// simply announces nothing.
#pragma once

#include <memory>
#include <string>

#include "config.hpp"
#include "log.hpp"

namespace relay {

class MailAnnouncer {
 public:
  virtual ~MailAnnouncer() = default;
  // A mail now lies in the outbox at `path`. Returns at once: delivery never waits on the
  // desktop, and a desktop that cannot be reached loses nothing but the notice.
  virtual void announce(const std::string& path) = 0;
};

// The announcer for this build, or none where the build has no desktop side, the mails go
// over SMTP or the settings turn announcements off.
std::unique_ptr<MailAnnouncer> makeMailAnnouncer(const RelayConfig& config, Log& log);

}  // namespace relay
