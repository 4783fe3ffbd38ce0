// Announcing outbox mails through the desktop's notification service (the freedesktop
// interface org.freedesktop.Notifications on the session bus), as a mail program does.
//
// Everything on the bus happens on a thread of its own with its own main loop, and every
// call there is asynchronous, time-bounded and cancelled when the relay stops: the delivery
// worker only hands over a file name, and neither a bus that never answers nor a server
// that is gone can hold up delivery or the relay's exit.
//
// The server behind the well-known name may change at any time (restarted, replaced by
// another one). Its capabilities and the ids of its notices belong to that one server: they
// are forgotten whenever the name changes hands, notices are sent to the owner's unique
// name, and signals are taken from that owner alone, so no other program on the bus can
// click a notice.
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <optional>
#include <thread>

#include "announcer.hpp"
#include "core/native_texts.hpp"
#include "mail_file.hpp"
#include "reader_launch.hpp"

namespace relay {

namespace {

using duskvane::format;
using duskvane::tr;

using Clock = std::chrono::steady_clock;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;
constexpr guint kConnectTimeoutMs = 5000;
constexpr int kMaxHandedOver = 256;  // mails handed over and not yet taken by the loop
constexpr std::size_t kMaxNotices = 64;  // notices kept, shown or waiting to be
constexpr std::size_t kExcerptCharacters = 80;
// More unread mails than this within the window are more than a player reads one by one:
// they share one notice that counts them.
constexpr std::size_t kBurstMails = 3;
constexpr auto kBurstWindow = std::chrono::seconds(10);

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

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

std::string escapedMarkup(const std::string& text) {
  char* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// One notice: a single mail's, or the one that counts a burst of them.
struct Notice {
  std::string mail;  // what a click opens: the mail, or a burst's newest
  Clock::time_point arrived;
  std::size_t count = 1;       // mails it stands for
  guint32 id = 0;              // the server's id, once it has shown it
  bool sending = false;        // a Notify is on its way
  bool changed = false;        // a burst that grew while its Notify was on its way
  bool withdrawn = false;      // taken into a burst: closed as soon as it is known
  std::string sentTo;          // the server it was shown by (or is being sent to)

  Notice(std::string mail, Clock::time_point arrived) : mail(std::move(mail)), arrived(arrived) {}
};

class DesktopAnnouncer : public MailAnnouncer {
 public:
  DesktopAnnouncer(std::string outbox, Log& log)
      : outbox_(std::move(outbox)),
        log_(log),
        reader_(outbox_, log),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)),
        cancel_(g_cancellable_new()) {
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      // Stopping: calls under way are cancelled and what waits is dropped. Their
      // callbacks, already due, run now and find nothing more to do.
      stopping_ = true;
      g_cancellable_cancel(cancel_);
      if (connectCancel_) g_cancellable_cancel(connectCancel_);
      disconnect();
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
    g_object_unref(cancel_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void announce(const std::string& path) override {
    if (handedOver_.fetch_add(1) >= kMaxHandedOver) {
      handedOver_.fetch_sub(1);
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
          job->self->handedOver_.fetch_sub(1);
          if (!job->self->stopping_) job->self->arrived(job->path);
          return G_SOURCE_REMOVE;
        },
        new Job{this, path}, [](gpointer data) { delete static_cast<Job*>(data); });
  }

 private:
  // On the announcer's thread from here on.

  // A mail was written: it gets a notice of its own, or, in a burst, joins the one notice
  // that counts them. A burst is more mails within the window than the player has opened
  // or dismissed: one who reads each as it comes never gets one.
  void arrived(const std::string& path) {
    Clock::time_point now = Clock::now();
    std::size_t unread = std::count_if(notices_.begin(), notices_.end(), [&](const Notice& notice) {
      return !notice.withdrawn && now - notice.arrived <= kBurstWindow;
    });
    if (burst_) {
      // While the notice that counts them is there, it counts every new mail.
      ++burst_->count;
      burst_->mail = path;
      burst_->changed = true;
      burst_->arrived = now;
    } else if (unread + 1 > kBurstMails) {
      startBurst(path, now);
    } else {
      notices_.emplace_back(path, now);
      while (notices_.size() > kMaxNotices) notices_.pop_front();
    }
    pump();
  }

  // The mails of the window so far are withdrawn into one notice that counts them.
  void startBurst(const std::string& path, Clock::time_point now) {
    Notice burst(path, now);
    burst.count = 1;
    for (Notice& notice : notices_)
      if (!notice.withdrawn && now - notice.arrived <= kBurstWindow) {
        notice.withdrawn = true;
        ++burst.count;
      }
    log_.line(std::to_string(burst.count) + " mails within " + std::to_string(kBurstWindow.count()) +
              " s: announcing them as one notice");
    burst_ = std::move(burst);
    for (auto it = notices_.begin(); it != notices_.end();) {
      if (!it->withdrawn) {
        ++it;
        continue;
      }
      if (it->id) closeNotice(it->id);
      // One still on its way is closed when its id comes back; one never sent is dropped.
      it = it->sending ? std::next(it) : notices_.erase(it);
    }
  }

  // Sends what waits, once there is a bus, a known owner of the name and its capabilities.
  void pump() {
    if (stopping_ || !waiting()) return;
    if (!bus_) return connect();
    if (!ownerKnown_ || askingCapabilities_) return;
    if (!capabilitiesKnown_) return learnCapabilities();
    for (auto it = notices_.begin(); it != notices_.end();)
      it = it->withdrawn || it->sending || !it->sentTo.empty() || send(*it, false) ? std::next(it) : notices_.erase(it);
    if (burst_ && !burst_->sending && (burst_->sentTo.empty() || burst_->changed) && !send(*burst_, true))
      burst_.reset();
  }

  bool waiting() const {
    for (const Notice& notice : notices_)
      if (!notice.withdrawn && notice.sentTo.empty()) return true;
    return burst_ && !burst_->sending && (burst_->sentTo.empty() || burst_->changed);
  }

  // Nothing more can be shown for now: what waits is dropped (the mails are still written),
  // and the reason logged once.
  void giveUp(const std::string& reason) {
    notices_.remove_if([](const Notice& notice) { return notice.sentTo.empty() && !notice.sending; });
    if (burst_ && burst_->sentTo.empty() && !burst_->sending) burst_.reset();
    failed(reason);
  }

  void connect() {
    if (connecting_) return;
    std::string address = sessionBusAddress();
    if (address.empty())
      return giveUp("no session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no $XDG_RUNTIME_DIR/bus)");
    connecting_ = true;
    connectCancel_ = g_cancellable_new();
    // A bus that takes our connection and never answers must not hold it for ever.
    connectTimeout_ = g_timeout_source_new(kConnectTimeoutMs);
    g_source_set_callback(
        connectTimeout_,
        [](gpointer data) {
          g_cancellable_cancel(static_cast<DesktopAnnouncer*>(data)->connectCancel_);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(connectTimeout_, context_);
    // A connection of our own: unlike the shared one, losing it never ends the process.
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, connectCancel_,
        [](GObject*, GAsyncResult* result, gpointer data) {
          static_cast<DesktopAnnouncer*>(data)->connected(result);
        },
        this);
  }

  void connected(GAsyncResult* result) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    bool timedOut = g_cancellable_is_cancelled(connectCancel_) && !stopping_;
    connecting_ = false;
    g_source_destroy(connectTimeout_);
    g_source_unref(connectTimeout_);
    connectTimeout_ = nullptr;
    g_clear_object(&connectCancel_);
    if (!bus) {
      if (!stopping_)
        giveUp(std::string("cannot reach the session bus: ") +
               (timedOut ? "it did not answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s"
                         : error->message));
      g_error_free(error);
      return;
    }
    if (stopping_) {
      g_object_unref(bus);
      return;
    }
    bus_ = bus;
    g_signal_connect(bus_, "closed", G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                       static_cast<DesktopAnnouncer*>(data)->disconnect();
                     }),
                     this);
    for (const char* member : {"ActionInvoked", "NotificationClosed", "ActivationToken"})
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(
          bus_, nullptr, kService, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const char* sender, const char*, const char*, const char* member, GVariant* parameters,
             gpointer data) { static_cast<DesktopAnnouncer*>(data)->signalled(sender, member, parameters); },
          this, nullptr));
    // Who owns the name now, and every change from here on.
    watch_ = g_bus_watch_name_on_connection(
        bus_, kService, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char* owner, gpointer data) {
          static_cast<DesktopAnnouncer*>(data)->ownerIs(owner);
        },
        [](GDBusConnection*, const char*, gpointer data) { static_cast<DesktopAnnouncer*>(data)->ownerIs(""); }, this,
        nullptr);
    reader_.attach(bus_, cancel_);
    pump();
  }

  void disconnect() {
    reader_.detach();
    if (watch_) g_bus_unwatch_name(watch_);
    watch_ = 0;
    if (bus_) {
      g_signal_handlers_disconnect_by_data(bus_, this);
      for (guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, subscription);
      g_object_unref(bus_);
    }
    subscriptions_.clear();
    bus_ = nullptr;
    ownerKnown_ = false;
    forgetServer("");
    // A new connection is made for the next mail.
  }

  // The name changed hands (or was looked up for the first time): whatever we knew of the
  // server before is no longer true.
  void ownerIs(const std::string& owner) {
    bool first = !ownerKnown_;
    ownerKnown_ = true;
    if (first || owner != owner_) forgetServer(owner);
    pump();
  }

  void forgetServer(const std::string& owner) {
    if (owner == owner_ && capabilitiesKnown_) return;
    owner_ = owner;
    capabilitiesKnown_ = false;
    token_ = {};
    // Notices it showed, or was being sent, are its own: their ids mean nothing to another
    // server. Those never sent still wait for one.
    notices_.remove_if([&](const Notice& notice) { return !notice.sentTo.empty() && notice.sentTo != owner; });
    if (burst_ && !burst_->sentTo.empty() && burst_->sentTo != owner) burst_.reset();
  }

  // What the server can do decides whether the body is sent as markup and whether it gets
  // buttons. Asked of the well-known name, so a server the bus starts on demand is started;
  // the answer's sender is the server it holds for.
  void learnCapabilities() {
    askingCapabilities_ = true;
    GDBusMessage* call = g_dbus_message_new_method_call(owner_.empty() ? kService : owner_.c_str(), kPath, kService,
                                                        "GetCapabilities");
    g_dbus_connection_send_message_with_reply(
        bus_, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GDBusMessage* reply =
              g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply && g_dbus_message_to_gerror(reply, &error)) g_clear_object(&reply);
          auto* self = static_cast<DesktopAnnouncer*>(data);
          if (!cancelled(error)) self->capabilitiesAnswered(source, reply, error);
          if (reply) g_object_unref(reply);
          if (error) g_error_free(error);
        },
        this);
    g_object_unref(call);
  }

  void capabilitiesAnswered(GObject* source, GDBusMessage* reply, GError* error) {
    askingCapabilities_ = false;
    if (G_DBUS_CONNECTION(source) != bus_) return pump();
    if (!reply) return giveUp(std::string("no notification service answers: ") + error->message);
    std::string sender = g_dbus_message_get_sender(reply) ? g_dbus_message_get_sender(reply) : "";
    GVariant* body = g_dbus_message_get_body(reply);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(as)")))
      return giveUp("the notification service answered its capabilities in a form it should not");
    // Started on demand just now: the name's owner is this sender (the watch says so too,
    // in a moment). Any other sender answered for a server that has since gone.
    if (owner_.empty()) owner_ = sender;
    if (sender != owner_) return pump();
    GVariantIter* names = nullptr;
    const char* name = nullptr;
    markup_ = actions_ = false;
    g_variant_get(body, "(as)", &names);
    while (g_variant_iter_next(names, "&s", &name)) {
      markup_ |= g_str_equal(name, "body-markup");
      actions_ |= g_str_equal(name, "actions");
    }
    g_variant_iter_free(names);
    capabilitiesKnown_ = true;
    pump();
  }

  // False when the mail cannot be read: its notice is dropped.
  bool send(Notice& notice, bool burst) {
    std::string summary, body;
    try {
      MailFile mail = readMailFile(notice.mail);
      if (burst) {
        // TRANSLATORS: always more than three mails.
        summary = format(tr("%zu 封新邮件"), notice.count);
        body = format(tr("最新一封：%s\n点击打开邮件，查看全部。"), mail.subject.c_str());
      } else {
        summary = mail.subject;
        // The text may carry what a player typed (the ending's name).
        body = format(tr("发件人：%s"), mail.fromName.c_str()) + "\n" + textExcerpt(mail.text, kExcerptCharacters);
      }
    } catch (const std::exception& e) {
      log_.line(std::string("cannot announce a mail: ") + e.what());
      return false;
    }
    // A server that reads markup in the body would take typed text for tags: escaped, it
    // shows as typed.
    if (markup_) body = escapedMarkup(body);
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (actions_)
      for (const char* word : {"default", tr("打开"), "open", tr("打开")}) g_variant_builder_add(&actions, "s", word);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("email.arrived"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.duskvaneos.app"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));

    notice.sending = true;
    notice.changed = false;
    notice.sentTo = owner_;
    struct Sent {
      DesktopAnnouncer* self;
      std::string owner;
      bool burst;
      std::string mail;
    };
    // A story mail is something the player must read: its notice does not expire (0) but
    // waits until it is opened or dismissed, where the server allows that.
    g_dbus_connection_call(
        bus_, owner_.c_str(), kPath, kService, "Notify",
        g_variant_new("(susssasa{sv}i)", "DuskvaneOS", burst ? notice.id : 0u, "mail-unread", summary.c_str(),
                      body.c_str(), &actions, &hints, 0),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* sent = static_cast<Sent*>(data);
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(g_async_result_get_source_object(result)),
                                                          result, &error);
          g_object_unref(g_async_result_get_source_object(result));  // the reference the getter took
          guint32 id = 0;
          if (reply) {
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
          }
          if (!cancelled(error)) sent->self->shown(sent->owner, sent->burst, sent->mail, id, error);
          if (error) g_error_free(error);
          delete sent;
        },
        new Sent{this, owner_, burst, notice.mail});
    return true;
  }

  Notice* sending(const std::string& owner, bool burst, const std::string& mail) {
    if (burst) return burst_ && burst_->sending && burst_->sentTo == owner ? &*burst_ : nullptr;
    for (Notice& notice : notices_)
      if (notice.sending && notice.sentTo == owner && notice.mail == mail) return &notice;
    return nullptr;
  }

  void shown(const std::string& owner, bool burst, const std::string& mail, guint32 id, GError* error) {
    Notice* notice = sending(owner, burst, mail);
    if (error) {
      failed(std::string("the notification service refused the notice: ") + error->message);
      if (notice && burst) burst_.reset();
      if (notice && !burst) notices_.remove_if([&](const Notice& other) { return &other == notice; });
      return pump();
    }
    succeeded();
    if (!notice) {
      // Forgotten while on its way (clicked, or trimmed), by the server we still follow:
      // not left behind on the screen. From a server we no longer follow, the id means
      // nothing now.
      if (owner == owner_ && id) closeNotice(id);
      return pump();
    }
    notice->sending = false;
    notice->id = id;
    if (notice->withdrawn) {
      closeNotice(id);
      notices_.remove_if([&](const Notice& other) { return &other == notice; });
    }
    pump();
  }

  void closeNotice(guint32 id) {
    if (!bus_ || owner_.empty()) return;
    g_dbus_connection_call(bus_, owner_.c_str(), kPath, kService, "CloseNotification", g_variant_new("(u)", id),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_, nullptr, nullptr);
  }

  // Takes the notice with that id out of what we keep; its mail, or empty if none is ours.
  std::string forget(guint32 id) {
    if (!id) return {};
    if (burst_ && burst_->id == id) {
      std::string mail = burst_->mail;
      burst_.reset();
      return mail;
    }
    for (auto it = notices_.begin(); it != notices_.end(); ++it)
      if (it->id == id) {
        std::string mail = it->mail;
        notices_.erase(it);
        return mail;
      }
    return {};
  }

  // Only the server we follow speaks for its notices; a signal from anyone else on the bus
  // is not taken.
  void signalled(const char* sender, const char* member, GVariant* parameters) {
    if (owner_.empty() || !sender || owner_ != sender) return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE(g_str_equal(member, "NotificationClosed") ? "(uu)" : "(us)")))
      return;
    guint32 id = 0;
    if (g_str_equal(member, "NotificationClosed")) {
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      forget(id);
      return;
    }
    const char* word = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &word);
    // A server may send a token for the window a click is about to open, just before the
    // click itself.
    if (g_str_equal(member, "ActivationToken")) {
      token_ = {id, word};
      return;
    }
    if (!g_str_equal(word, "default") && !g_str_equal(word, "open")) return;
    std::string mail = forget(id);
    if (mail.empty()) return;
    log_.line("opening " + mail + " in the mail reader");
    reader_.open(mail, token_.first == id ? token_.second : std::string());
    token_ = {};
    // Its mail is open: the notice has done its work, whatever the server's habit.
    closeNotice(id);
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
  GCancellable* cancel_;  // cancelled when the relay stops: every call on the bus ends
  std::thread thread_;
  std::atomic<int> handedOver_{0};
  std::atomic<bool> stopping_{false};

  GDBusConnection* bus_ = nullptr;
  bool connecting_ = false;
  GCancellable* connectCancel_ = nullptr;
  GSource* connectTimeout_ = nullptr;
  std::vector<guint> subscriptions_;
  guint watch_ = 0;

  // The server we follow: the name's owner, and what it told us.
  bool ownerKnown_ = false;
  std::string owner_;
  bool askingCapabilities_ = false;
  bool capabilitiesKnown_ = false;
  bool markup_ = false;
  bool actions_ = false;
  std::pair<guint32, std::string> token_;  // the last activation token, for its notice

  std::list<Notice> notices_;
  std::optional<Notice> burst_;
  bool failing_ = false;
};

}  // namespace

std::unique_ptr<MailAnnouncer> makeMailAnnouncer(const RelayConfig& config, Log& log) {
  // Over SMTP the mail reaches a real inbox, whose own program tells the player.
  if (!config.smtpUrl.empty() || !config.announceMails) return nullptr;
  return std::make_unique<DesktopAnnouncer>(config.outboxDir, log);
}

}  // namespace relay
