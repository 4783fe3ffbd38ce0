// Announcing outbox mails through the desktop's notification service (the freedesktop
// interface org.freedesktop.Notifications on the session bus), as a mail program does.
// Everything on the bus happens on a thread of its own with its own main loop, so the
// delivery worker only hands over a file name and never waits.
#include <gio/gio.h>

#include <atomic>
#include <deque>
#include <thread>

#include "announcer.hpp"
#include "mail_file.hpp"
#include "reader_launch.hpp"

namespace relay {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;
constexpr int kMaxWaiting = 64;          // notices handed over and not yet answered
constexpr std::size_t kRemembered = 64;  // notices whose click still opens their mail
constexpr std::size_t kExcerptCharacters = 80;

// The session bus: the one named in our environment, else the user's bus in the runtime
// folder (where a user manager's services find it even when they started before the
// desktop session did).
std::string sessionBusAddress() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string socket = std::string(runtime) + "/bus";
    if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) {
      char* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return {};
}

class DesktopAnnouncer : public MailAnnouncer {
 public:
  DesktopAnnouncer(std::string outbox, Log& log)
      : outbox_(std::move(outbox)),
        log_(log),
        reader_(outbox_, log),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      disconnect();
      // Answers still on their way are dropped with the connection.
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_main_context_pop_thread_default(context_);
    });
  }

  ~DesktopAnnouncer() override {
    g_main_context_invoke(
        context_,
        [](gpointer data) {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void announce(const std::string& path) override {
    if (waiting_.fetch_add(1) >= kMaxWaiting) {
      waiting_.fetch_sub(1);
      log_.line("too many mail notices wait for the desktop; " + path + " is not announced");
      return;
    }
    struct Job {
      DesktopAnnouncer* self;
      std::string path;
    };
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* job = static_cast<Job*>(data);
          job->self->show(job->path);
          return G_SOURCE_REMOVE;
        },
        new Job{this, path}, [](gpointer data) { delete static_cast<Job*>(data); });
  }

 private:
  // On the announcer's thread from here on.

  bool connect() {
    if (bus_) return true;
    std::string address = sessionBusAddress();
    if (address.empty()) {
      failed("no session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no $XDG_RUNTIME_DIR/bus)");
      return false;
    }
    GError* error = nullptr;
    // A connection of our own: unlike the shared one, losing it never ends the process.
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      failed(std::string("cannot reach the session bus: ") + error->message);
      g_error_free(error);
      return false;
    }
    g_signal_connect(bus_, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                       static_cast<DesktopAnnouncer*>(data)->disconnect();
                     }),
                     this);
    tokens_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, kService, "ActivationToken", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
          static_cast<DesktopAnnouncer*>(data)->activated(parameters);
        },
        this, nullptr);
    clicks_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, kService, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
          static_cast<DesktopAnnouncer*>(data)->clicked(parameters);
        },
        this, nullptr);
    return true;
  }

  void disconnect() {
    if (!bus_) return;
    g_signal_handlers_disconnect_by_data(bus_, this);
    g_dbus_connection_signal_unsubscribe(bus_, tokens_);
    g_dbus_connection_signal_unsubscribe(bus_, clicks_);
    g_object_unref(bus_);
    bus_ = nullptr;
    capabilitiesKnown_ = false;
    shown_.clear();
  }

  // What the server can do decides whether the body is sent as markup and whether it gets
  // buttons. Asked once per connection.
  bool learnCapabilities() {
    if (capabilitiesKnown_) return true;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
      failed(std::string("no notification service answers: ") + error->message);
      g_error_free(error);
      return false;
    }
    GVariantIter* names = nullptr;
    const char* name = nullptr;
    markup_ = actions_ = false;
    g_variant_get(reply, "(as)", &names);
    while (g_variant_iter_next(names, "&s", &name)) {
      markup_ |= g_str_equal(name, "body-markup");
      actions_ |= g_str_equal(name, "actions");
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    capabilitiesKnown_ = true;
    return true;
  }

  void show(const std::string& path) {
    MailFile mail;
    try {
      mail = readMailFile(path);
    } catch (const std::exception& e) {
      log_.line(std::string("cannot announce a mail: ") + e.what());
      waiting_.fetch_sub(1);
      return;
    }
    if (!connect() || !learnCapabilities()) {
      waiting_.fetch_sub(1);
      return;
    }
    // The text may carry what a player typed (the ending's name), and a server that reads
    // markup in the body would take it for tags: escaped, it shows as typed.
    std::string body = "发件人：" + mail.fromName + "\n" + textExcerpt(mail.text, kExcerptCharacters);
    if (markup_) {
      char* escaped = g_markup_escape_text(body.c_str(), -1);
      body = escaped;
      g_free(escaped);
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (actions_)
      for (const char* word : {"default", "打开", "open", "打开"}) g_variant_builder_add(&actions, "s", word);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("email.arrived"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.duskvaneos.app"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));

    struct Notice {
      DesktopAnnouncer* self;
      GDBusConnection* bus;
      std::string path;
    };
    g_dbus_connection_call(
        bus_, kService, kPath, kService, "Notify",
        g_variant_new("(susssasa{sv}i)", "DuskvaneOS", 0u, "mail-unread", mail.subject.c_str(), body.c_str(), &actions,
                      &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* notice = static_cast<Notice*>(data);
          DesktopAnnouncer* self = notice->self;
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          self->waiting_.fetch_sub(1);
          if (reply) {
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            // Only while the connection it was shown on is still ours can a click reach it.
            if (notice->bus == self->bus_) self->remember(id, notice->path);
            self->succeeded();
          } else {
            self->failed(std::string("the notification service refused the notice: ") + error->message);
            g_error_free(error);
          }
          g_object_unref(notice->bus);
          delete notice;
        },
        new Notice{this, G_DBUS_CONNECTION(g_object_ref(bus_)), path});
  }

  void remember(guint32 id, const std::string& path) {
    shown_.emplace_back(id, path);
    if (shown_.size() > kRemembered) shown_.pop_front();
  }

  // A server may send a token for the window a click is about to open, just before the
  // click itself.
  void activated(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    token_ = {id, token};
  }

  void clicked(GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (!g_str_equal(action, "default") && !g_str_equal(action, "open")) return;
    for (const auto& [shownId, path] : shown_)
      if (shownId == id) {
        log_.line("opening " + path + " in the mail reader");
        reader_.open(bus_, path, token_.first == id ? token_.second : std::string());
        token_ = {};
        // Its mail is open: the notice has done its work, whatever the server's habit.
        g_dbus_connection_call(bus_, kService, kPath, kService, "CloseNotification", g_variant_new("(u)", id), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
        return;
      }
  }

  // One line when announcing stops working, one when it works again: a desktop that is
  // not there never fills the log.
  void failed(const std::string& reason) {
    if (failing_) return;
    failing_ = true;
    log_.line("cannot announce mails on the desktop (" + reason + "); they are still written to " + outbox_);
  }

  void succeeded() {
    if (!failing_) return;
    failing_ = false;
    log_.line("announcing mails on the desktop again");
  }

  std::string outbox_;
  Log& log_;
  ReaderLaunch reader_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  std::atomic<int> waiting_{0};
  GDBusConnection* bus_ = nullptr;
  guint clicks_ = 0;
  guint tokens_ = 0;
  std::pair<guint32, std::string> token_;  // the last activation token, for its notice
  bool capabilitiesKnown_ = false;
  bool markup_ = false;
  bool actions_ = false;
  bool failing_ = false;
  std::deque<std::pair<guint32, std::string>> shown_;
};

}  // namespace

std::unique_ptr<MailAnnouncer> makeMailAnnouncer(const RelayConfig& config, Log& log) {
  // Over SMTP the mail reaches a real inbox, whose own program tells the player.
  if (!config.smtpUrl.empty() || !config.announceMails) return nullptr;
  return std::make_unique<DesktopAnnouncer>(config.outboxDir, log);
}

}  // namespace relay
