// The GTK + WebKitGTK backend: one GtkApplication, one window holding one web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <string>

#include "core/platform.hpp"

namespace duskvane::gtk {

// Environment switch of our own: only with it set (and the driver's inspector address
// present) does the program accept a WebDriver session.
inline constexpr const char* kAutomationOptIn = "DUSKVANEOS_AUTOMATION";

struct HostState {
  const AppConfig* config = nullptr;
  const AppContext* context = nullptr;
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebContext* webContext = nullptr;
  WebKitWebView* view = nullptr;
  bool automation = false;
  bool ending = false;
  std::string fatal;                 // set when the start-up hook fails
  std::deque<gint64> engineCrashes;  // monotonic times of the web process's recent crashes
  int exitStatus = 0;                // non-zero once the program gives up after crashes
  GtkWindow* errorDialog = nullptr;  // the dialog that says so
};

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;
  void createApplication(const AppConfig& config) override;
  bool runOnThread(std::size_t stackBytes, const std::function<void()>& work) override;
  int run(const AppContext& context) override;

 private:
  HostState state_;
};

// asset_scheme.cpp: serves the embedded assets on the private scheme.
void registerAssetScheme(WebKitWebContext* context);

// bridge.cpp: injects the bridge at document start and answers its calls.
WebKitUserContentManager* createBridge(HostState& state);

// durable_exit.cpp: ends the process with status 0 once the page's storage is on disk.
void endProcessDurably(HostState& state);

// engine_crash.cpp: loads the game again when the web process ends unasked, and gives up
// with a dialog when it keeps ending.
void recoverFromEngineCrashes(HostState& state);

// automation.cpp
bool automationRequested();
void dropInspectorEnvironment();
void enableAutomation(HostState& state);

}  // namespace duskvane::gtk
