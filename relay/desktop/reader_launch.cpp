/*
 * Opens a clicked mail in a single reader process, tracked by its name on the session bus. open
 * chooses between three paths: ask the running reader, remember the click while one is starting,
 * or start one. A start goes through systemd when the relay is itself a service on a bus, and
 * through spawn otherwise or when systemd refuses. The start ends when appeared is called, when
 * spawning fails or when the timeout fires, and each of these goes through startEnded. attach has
 * to come before open for any of the bus paths to be used.
 */
#include "reader_launch.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace relay {

namespace {

// /proc/self/exe links to the running program's own file, so the result does not depend on the
// working directory or PATH. If the link cannot be read, the bare name is returned.
std::string besideThisProgram(const char* name) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return name;
  return (self.parent_path() / name).string();
}

constexpr const char* kOutboxSetting = "DUSKVANE_RELAY_OUTBOX_DIR";
// The reader's application id, its name on the session bus and its object path there.
constexpr const char* kReaderName = "com.duskvaneos.mail";
// By GApplication's convention the path is the id with its dots turned into slashes, so the two
// must change together.
constexpr const char* kReaderPath = "/com/duskvaneos/mail";
// Applies both to asking the reader to open a mail and to asking systemd to start it.
constexpr int kCallTimeoutMs = 5000;
// How long a started reader may take to appear on the bus before another click may start
// one again (a reader that failed to start must not block every later click).
constexpr guint kStartSeconds = 20;

// Copies of what a direct start needs, kept until systemd's reply arrives, since the arguments of
// open are gone by then. The reply callback deletes it.
struct Launch {
  ReaderLaunch* owner;
  std::string mail;
  std::vector<std::string> settings;
};

// A token is the server's opaque word; anything but a short printable one is not passed on.
bool usableToken(const std::string& token) {
  // The two bounds leave out blanks, line ends, control characters and non-ASCII bytes, whether
  // char is signed or not.
  return !token.empty() && token.size() <= 256 &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}

// Cancellation is the expected end of a call at shutdown, so the callbacks neither log it nor act
// on it.
bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

ReaderLaunch::ReaderLaunch(std::string outbox, Log& log)
    : reader_(besideThisProgram("duskvaneos-mail")), outbox_(std::move(outbox)), log_(log) {}

ReaderLaunch::~ReaderLaunch() { detach(); }

void ReaderLaunch::attach(GDBusConnection* bus, GCancellable* cancel) {
  // Dropping the earlier watch and references first lets attach be called again for another bus.
  detach();
  // Without a bus bus_ stays null, and open then starts the reader directly on each click.
  if (!bus) return;
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  // The cancellable is referenced without a check, so it must not be null when a bus is given.
  cancel_ = G_CANCELLABLE(g_object_ref(cancel));
  // GLib runs these handlers on the thread-default main context of the calling thread, and reports
  // the name's present state first, so a reader that is already running is found too.
  watch_ = g_bus_watch_name_on_connection(
      bus_, kReaderName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char* owner, gpointer data) {
        static_cast<ReaderLaunch*>(data)->appeared(owner);
      },
      [](GDBusConnection*, const char*, gpointer data) { static_cast<ReaderLaunch*>(data)->vanished(); }, this,
      nullptr);
}

// Each step is guarded by its own field, so calling this twice, or from the destructor after an
// explicit call, does nothing more.
void ReaderLaunch::detach() {
  if (watch_) g_bus_unwatch_name(watch_);
  watch_ = 0;
  startEnded();
  if (bus_) g_object_unref(bus_);
  bus_ = nullptr;
  if (cancel_) g_object_unref(cancel_);
  cancel_ = nullptr;
  running_.clear();
  wanted_.clear();
}

void ReaderLaunch::appeared(const char* owner) {
  // Set before anything is shown, because showInRunning sends its call to this name.
  running_ = owner;
  // Read before startEnded clears the flag. If the reader was started with A and clicks on B and
  // then C followed, wanted_ is C and is shown now. If the last click was on A again, nothing is
  // sent, as the reader already has it.
  bool wasStarting = starting_;
  startEnded();
  // Clicks that came while it started: it shows the last one.
  if (wasStarting && !wanted_.empty() && wanted_ != startedWith_) showInRunning(wanted_, wantedToken_);
  wanted_.clear();
}

// With the name cleared, the next click starts a new reader. starting_ is left alone, because this
// is also called when the watch begins and nobody owns the name.
void ReaderLaunch::vanished() { running_.clear(); }

// Ends the waiting whichever way it came about. It also runs inside the timeout's own callback,
// where destroying the source is allowed.
void ReaderLaunch::startEnded() {
  starting_ = false;
  if (startTimeout_) {
    // Destroying takes the source off its loop; the unref gives back the reference held since it
    // was created.
    g_source_destroy(startTimeout_);
    g_source_unref(startTimeout_);
  }
  startTimeout_ = nullptr;
}

void ReaderLaunch::open(const std::string& mail, const std::string& activationToken) {
  if (!running_.empty()) return showInRunning(mail, activationToken);
  if (starting_) {
    // Only the latest click is kept; an earlier one is overwritten along with its token.
    wanted_ = mail;
    wantedToken_ = activationToken;
    return;
  }
  // Checked before starting_ is set, so a missing program does not hold up later clicks.
  if (access(reader_.c_str(), X_OK) != 0) {
    log_.line("cannot open the mail: no mail reader at " + reader_);
    return;
  }
  std::vector<std::string> settings = {std::string(kOutboxSetting) + "=" + outbox_};
  if (usableToken(activationToken)) {
    // Wayland's activation and X11's startup notification, which GTK reads at its start.
    settings.push_back("XDG_ACTIVATION_TOKEN=" + activationToken);
    settings.push_back("DESKTOP_STARTUP_ID=" + activationToken);
  }
  // Only a bus can report that the reader is up, so without one no start is tracked.
  if (bus_) {
    starting_ = true;
    startedWith_ = mail;
    // On the announcer's own loop, like everything here.
    startTimeout_ = g_timeout_source_new_seconds(kStartSeconds);
    g_source_set_callback(
        startTimeout_,
        [](gpointer data) {
          static_cast<ReaderLaunch*>(data)->startEnded();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // A null thread-default context means the global default one.
    g_source_attach(startTimeout_, g_main_context_get_thread_default());
  }
  // Comes after starting_ is set, since a spawn that fails at once resets it through startEnded.
  start(mail, settings);
}

// The running reader shows the mail and comes to the front: the standard "Open" of a
// desktop application on the bus, with the click's token for raising it.
void ReaderLaunch::showInRunning(const std::string& mail, const std::string& activationToken) {
  GFile* file = g_file_new_for_path(mail.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  g_free(uri);
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE("a{sv}"));
  // Without a usable token the dictionary is sent empty, and the mail is still opened.
  if (usableToken(activationToken)) {
    g_variant_builder_add(&platform, "{sv}", "activation-token", g_variant_new_string(activationToken.c_str()));
    g_variant_builder_add(&platform, "{sv}", "desktop-startup-id", g_variant_new_string(activationToken.c_str()));
  }
  // g_variant_new ends both builders and the call takes over the resulting value, so neither needs
  // freeing. A failure is only logged: no second reader is started.
  g_dbus_connection_call(
      bus_, running_.c_str(), kReaderPath, "org.freedesktop.Application", "Open",
      g_variant_new("(asa{sv})", &uris, &platform), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
          g_variant_unref(reply);
          return;
        }
        if (!cancelled(error))
          static_cast<Log*>(data)->line(std::string("the mail reader did not open the mail: ") + error->message);
        g_error_free(error);
      },
      &log_);
}

void ReaderLaunch::spawn(const std::string& mail, const std::vector<std::string>& settings) {
  // The "--" ends the options, so a path beginning with a dash is still taken as a file.
  const char* argv[] = {reader_.c_str(), "--", mail.c_str(), nullptr};
  // This is a copy, so the relay's own environment stays as it is. g_environ_setenv may move the
  // array, which is why its result is assigned back each time.
  char** environment = g_get_environ();
  for (const std::string& setting : settings) {
    // Splits at the first equals sign only, since a token may hold more:
    // "XDG_ACTIVATION_TOKEN=a=b" sets the value "a=b".
    std::size_t equals = setting.find('=');
    environment = g_environ_setenv(environment, setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, TRUE);
  }
  GError* error = nullptr;
  // The intermediate child is reaped at once and the reader outlives nothing of ours.
  bool started = g_spawn_async(nullptr, const_cast<char**>(argv), environment, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr,
                               nullptr, nullptr, &error);
  g_strfreev(environment);
  if (!started) {
    log_.line("cannot start the mail reader " + reader_ + ": " + error->message);
    g_error_free(error);
    // Lets the next click try again at once instead of waiting for the timeout.
    startEnded();
  }
}

void ReaderLaunch::start(const std::string& mail, const std::vector<std::string>& settings) {
  // systemd sets INVOCATION_ID for the services it runs, so its absence means the relay was
  // started some other way.
  if (!bus_ || !std::getenv("INVOCATION_ID")) return spawn(mail, settings);
  GVariantBuilder argv;
  g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&argv, "s", reader_.c_str());
  g_variant_builder_add(&argv, "s", "--");
  g_variant_builder_add(&argv, "s", mail.c_str());
  GVariantBuilder commands;
  g_variant_builder_init(&commands, G_VARIANT_TYPE("a(sasb)"));
  // One command: the program's path, its full argument list including argv[0], and FALSE so that a
  // failing exit counts as a failure of the unit.
  g_variant_builder_add(&commands, "(sasb)", reader_.c_str(), &argv, FALSE);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
  g_variant_builder_add(&properties, "(sv)", "Description", g_variant_new_string("DuskvaneOS mail reader"));
  g_variant_builder_add(&properties, "(sv)", "ExecStart", g_variant_builder_end(&commands));
  // Has systemd unload the unit even after a failure, so failed readers do not pile up.
  g_variant_builder_add(&properties, "(sv)", "CollectMode", g_variant_new_string("inactive-or-failed"));
  GVariantBuilder environment;
  g_variant_builder_init(&environment, G_VARIANT_TYPE("as"));
  for (const std::string& setting : settings) g_variant_builder_add(&environment, "s", setting.c_str());
  g_variant_builder_add(&properties, "(sv)", "Environment", g_variant_builder_end(&environment));
  GVariantBuilder auxiliary;
  g_variant_builder_init(&auxiliary, G_VARIANT_TYPE("a(sa(sv))"));
  // The process id and the counter keep names apart between relays and between starts: the first
  // start in process 4242 is "duskvaneos-mail-4242-1.service".
  std::string unit = "duskvaneos-mail-" + std::to_string(getpid()) + "-" + std::to_string(++launched_) + ".service";
  g_dbus_connection_call(
      bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
      "StartTransientUnit", g_variant_new("(ssa(sv)a(sa(sv)))", unit.c_str(), "fail", &properties, &auxiliary),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* launch = static_cast<Launch*>(data);
        GError* error = nullptr;
        if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
          // Success only means systemd accepted the job; that the reader is up is learned from
          // appeared.
          g_variant_unref(reply);
        } else if (!cancelled(error)) {
          // No user manager on this bus after all: start it here, with what we have.
          launch->owner->log_.line(std::string("the user manager cannot start the mail reader (") + error->message +
                                   "); starting it directly");
          // starting_ is not set again here: the direct start continues the one begun in open, and
          // a failure ends it.
          launch->owner->spawn(launch->mail, launch->settings);
        }
        if (error) g_error_free(error);
        delete launch;
      },
      new Launch{this, mail, settings});
}

}  // namespace relay
