// Built without the desktop side: the outbox is written, nothing is announced.
#include "announcer.hpp"

namespace relay {

std::unique_ptr<MailAnnouncer> makeMailAnnouncer(const RelayConfig& config, Log& log) {
  if (config.smtpUrl.empty() && config.announceMails)
    log.line("this build cannot announce mails on the desktop; they are written to " + config.outboxDir);
  return nullptr;
}

}  // namespace relay
