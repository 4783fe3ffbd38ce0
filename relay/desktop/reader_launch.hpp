// Opening a mail in the game's mail reader on the desktop the player sits at.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "log.hpp"

namespace relay {

class ReaderLaunch {
 public:
  // The reader is told the relay's outbox, the one folder it opens mails from, in the
  // setting the relay itself reads it from (a drop-in may have moved it).
  ReaderLaunch(std::string outbox, Log& log);
  // The reader is the program `duskvaneos-mail` beside the relay's own. Under a systemd user
  // manager it starts as a unit of its own through `bus`, so it gets the display the
  // desktop gave the manager (a service may have started before the desktop did) and is not
  // held to the relay's restrictions or stopped with it; elsewhere it is started directly.
  // `activationToken`, where the notification server gave one for the click, lets the
  // desktop raise the reader over a full-screen game rather than keep it behind.
  void open(GDBusConnection* bus, const std::string& mail, const std::string& activationToken);

 private:
  void spawn(const std::string& mail, const std::vector<std::string>& settings);
  std::string reader_;
  std::string outbox_;
  Log& log_;
  unsigned launched_ = 0;
};

}  // namespace relay
