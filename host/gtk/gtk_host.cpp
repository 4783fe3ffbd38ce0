#include "gtk_host.hpp"

#include <pthread.h>

#include <string>

namespace duskvane::gtk {

namespace {

std::string userFolder(const char* base, const std::string& identifier) {
  gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
  std::string folder = path;
  g_free(path);
  return folder;
}

WebKitWebContext* createWebContext(HostState& state) {
  // Local storage lives in a per-user folder tied to the application identifier, so the
  // player's progress survives reloads and restarts.
  const std::string& id = state.config->identifier;
  std::string data = userFolder(g_get_user_data_dir(), id);
  std::string cache = userFolder(g_get_user_cache_dir(), id);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  registerAssetScheme(context);
  return context;
}

gboolean onCloseRequest(GtkWidget*, GdkEvent*, gpointer data) {
  endProcessDurably(*static_cast<HostState*>(data));
  return TRUE;  // the window stays until the process ends
}

void startupHook(HostState& state) {
  // Full screen right after creation: the page is laid out for the whole screen.
  if (!state.window) {
    state.fatal = "the window \"main\" does not exist";
    return;
  }
  gtk_window_fullscreen(state.window);
}

void createMainWindow(HostState& state) {
  const WindowRecord* record = findWindow(*state.config, "main");
  GtkWidget* window = gtk_application_window_new(state.app);
  state.window = GTK_WINDOW(window);
  gtk_window_set_title(state.window, record->title.c_str());
  gtk_window_set_default_size(state.window, static_cast<int>(record->width), static_cast<int>(record->height));
  gtk_window_set_resizable(state.window, record->resizable);
  gtk_window_set_decorated(state.window, record->decorations);
  gtk_window_set_deletable(state.window, record->closable);
  g_signal_connect(window, "delete-event", G_CALLBACK(onCloseRequest), &state);

  state.webContext = createWebContext(state);
  if (state.automation) enableAutomation(state);
  WebKitUserContentManager* bridge = createBridge(state);
  state.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.webContext, "user-content-manager",
                                   bridge, "is-controlled-by-automation", state.automation ? TRUE : FALSE, nullptr));
  g_object_unref(bridge);
  // The page is flat pixel art with a few style animations: drawn without the compositing
  // path, it reaches the screen about half a second sooner and the processes use about
  // 100 MiB less here, with every animation and sound as before (bench/run.sh).
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(state.view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  recoverFromEngineCrashes(state);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state.view));
  webkit_web_view_load_uri(state.view, state.context->startAddress.c_str());
  gtk_widget_show_all(window);
  if (record->focused) gtk_window_present(state.window);
}

void onActivate(GApplication*, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  if (state->window) {
    // A second launch handed over to us: bring the window to the front, or the error
    // dialog that stands in for it once the engine has crashed for good.
    gtk_window_present(state->errorDialog ? state->errorDialog : state->window);
    return;
  }
  createMainWindow(*state);
  startupHook(*state);
  if (!state->fatal.empty()) g_application_quit(G_APPLICATION(state->app));
}

bool sessionBusAvailable() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  g_object_unref(bus);
  return true;
}

}  // namespace

GtkPlatform::GtkPlatform() = default;

GtkPlatform::~GtkPlatform() {
  if (state_.app) g_object_unref(state_.app);
}

void GtkPlatform::createApplication(const AppConfig& config) {
  state_.config = &config;
  state_.automation = automationRequested();
  if (!state_.automation) dropInspectorEnvironment();
  // The single-instance hand-over goes over the session bus; without one the program
  // still runs, as a lone window.
  GApplicationFlags flags = sessionBusAvailable() ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE;
  state_.app = gtk_application_new(config.identifier.c_str(), flags);
  g_signal_connect(state_.app, "activate", G_CALLBACK(onActivate), &state_);
}

bool GtkPlatform::runOnThread(std::size_t stackBytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool ok = pthread_attr_setstacksize(&attributes, stackBytes) == 0;
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ok = ok && pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (!ok) return false;
  pthread_join(thread, nullptr);
  return true;
}

int GtkPlatform::run(const AppContext& context) {
  state_.context = &context;
  if (!gtk_init_check(nullptr, nullptr)) throw PlatformError("cannot open the display");
  // Registering here rather than inside g_application_run keeps the bus's error (say, a
  // policy that refuses the application's name), which the run would only print itself.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(state_.app), nullptr, &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw PlatformError(message);
  }
  // The program takes no arguments, so the toolkit sees none.
  int status = g_application_run(G_APPLICATION(state_.app), 0, nullptr);
  if (!state_.fatal.empty()) throw PlatformError(state_.fatal);
  if (status != 0) throw PlatformError("the application ended with status " + std::to_string(status));
  return state_.exitStatus;
}

}  // namespace duskvane::gtk
