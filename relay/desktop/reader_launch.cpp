#include "reader_launch.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace relay {

namespace {

std::string besideThisProgram(const char* name) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return name;
  return (self.parent_path() / name).string();
}

constexpr const char* kOutboxSetting = "DUSKVANE_RELAY_OUTBOX_DIR";

struct Launch {
  ReaderLaunch* owner;
  std::string mail;
  std::vector<std::string> settings;
};

// A token is the server's opaque word; anything but a short printable one is not passed on.
bool usableToken(const std::string& token) {
  return !token.empty() && token.size() <= 256 &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}

}  // namespace

ReaderLaunch::ReaderLaunch(std::string outbox, Log& log)
    : reader_(besideThisProgram("duskvaneos-mail")), outbox_(std::move(outbox)), log_(log) {}

void ReaderLaunch::spawn(const std::string& mail, const std::vector<std::string>& settings) {
  const char* argv[] = {reader_.c_str(), "--", mail.c_str(), nullptr};
  char** environment = g_get_environ();
  for (const std::string& setting : settings) {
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
  }
}

void ReaderLaunch::open(GDBusConnection* bus, const std::string& mail, const std::string& activationToken) {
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
  if (!bus || !std::getenv("INVOCATION_ID")) {
    spawn(mail, settings);
    return;
  }
  GVariantBuilder argv;
  g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&argv, "s", reader_.c_str());
  g_variant_builder_add(&argv, "s", "--");
  g_variant_builder_add(&argv, "s", mail.c_str());
  GVariantBuilder commands;
  g_variant_builder_init(&commands, G_VARIANT_TYPE("a(sasb)"));
  g_variant_builder_add(&commands, "(sasb)", reader_.c_str(), &argv, FALSE);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
  g_variant_builder_add(&properties, "(sv)", "Description", g_variant_new_string("DuskvaneOS mail reader"));
  g_variant_builder_add(&properties, "(sv)", "ExecStart", g_variant_builder_end(&commands));
  g_variant_builder_add(&properties, "(sv)", "CollectMode", g_variant_new_string("inactive-or-failed"));
  GVariantBuilder environment;
  g_variant_builder_init(&environment, G_VARIANT_TYPE("as"));
  for (const std::string& setting : settings) g_variant_builder_add(&environment, "s", setting.c_str());
  g_variant_builder_add(&properties, "(sv)", "Environment", g_variant_builder_end(&environment));
  GVariantBuilder auxiliary;
  g_variant_builder_init(&auxiliary, G_VARIANT_TYPE("a(sa(sv))"));
  std::string unit = "duskvaneos-mail-" + std::to_string(getpid()) + "-" + std::to_string(++launched_) + ".service";
  g_dbus_connection_call(
      bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
      "StartTransientUnit", g_variant_new("(ssa(sv)a(sa(sv)))", unit.c_str(), "fail", &properties, &auxiliary),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* launch = static_cast<Launch*>(data);
        GError* error = nullptr;
        if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
          g_variant_unref(reply);
        } else {
          // No user manager on this bus after all: start it here, with what we have.
          launch->owner->log_.line(std::string("the user manager cannot start the mail reader (") + error->message +
                                   "); starting it directly");
          g_error_free(error);
          launch->owner->spawn(launch->mail, launch->settings);
        }
        delete launch;
      },
      new Launch{this, mail, settings});
}

}  // namespace relay
