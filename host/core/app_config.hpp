// The application record: everything the host knows about itself, fixed at build time.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace duskvane {

struct WindowRecord {
  std::string label;
  std::string title;
  std::string page;  // application-relative address served from the embedded assets
  double width = 0;
  double height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;  // switched on by the start-up hook, not at creation
  bool maximized = false;
  bool centered = false;
  bool alwaysOnTop = false;
  bool alwaysOnBottom = false;
  bool onAllWorkspaces = false;
  bool transparent = false;
  bool skipTaskbar = false;
  bool contentProtected = false;
};

struct AppConfig {
  std::string productName;
  std::string identifier;
  std::string version;
  std::vector<WindowRecord> windows;
  // No policy is added to the page: it talks to the mail relay on another origin.
  std::optional<std::string> contentSecurityPolicy;
};

// The one configuration the program runs with.
const AppConfig& appConfig();

// The record of the window with this label, or nullptr.
const WindowRecord* findWindow(const AppConfig& config, const std::string& label);

// The private address scheme and host the page is served from; the page's origin is
// kPageScheme + "://" + kPageHost.
inline constexpr const char* kPageScheme = "duskvaneos";
inline constexpr const char* kPageHost = "app";

// The global name under which the bridge object is injected into every page load.
inline constexpr const char* kBridgeGlobal = "duskvaneHost";

}  // namespace duskvane
