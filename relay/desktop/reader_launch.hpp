// Opening a mail in the game's mail reader on the desktop the player sits at.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

#include "log.hpp"

namespace relay {

// The reader is one window for every click: while it runs, a click asks it over the session
// bus to show the clicked mail (which also raises it); otherwise one reader is started, and
// clicks meanwhile only change which mail it shows once it is up. However often a click
// comes, at most one start is under way.
class ReaderLaunch {
 public:
  // The reader is told the relay's outbox, the one folder it opens mails from, in the
  // setting the relay itself reads it from (a drop-in may have moved it).
  ReaderLaunch(std::string outbox, Log& log);
  ~ReaderLaunch();
  ReaderLaunch(const ReaderLaunch&) = delete;
  ReaderLaunch& operator=(const ReaderLaunch&) = delete;

  // Follows the reader's name on `bus` (null: no bus) from now on; every call and start
  // is cancelled through `cancel`. Called on the announcer's thread.
  void attach(GDBusConnection* bus, GCancellable* cancel);
  void detach();

  // Shows `mail`. The reader is the program `duskvaneos-mail` beside the relay's own. Under
  // a systemd user manager it starts as a unit of its own through the bus, so it gets the
  // display the desktop gave the manager (a service may have started before the desktop
  // did) and is not held to the relay's restrictions or stopped with it; elsewhere it is
  // started directly. `activationToken`, where the notification server gave one for the
  // click, lets the desktop raise the reader over a full-screen game rather than keep it
  // behind.
  void open(const std::string& mail, const std::string& activationToken);

 private:
  void start(const std::string& mail, const std::vector<std::string>& settings);
  void spawn(const std::string& mail, const std::vector<std::string>& settings);
  void showInRunning(const std::string& mail, const std::string& activationToken);
  void appeared(const char* owner);
  void vanished();
  void startEnded();

  std::string reader_;
  std::string outbox_;
  Log& log_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  guint watch_ = 0;
  std::string running_;     // the running reader's unique name on the bus, if any
  bool starting_ = false;   // a reader was started and has not appeared yet
  GSource* startTimeout_ = nullptr;  // gives up waiting for it
  std::string startedWith_, wanted_, wantedToken_;
  unsigned launched_ = 0;
};

}  // namespace relay
