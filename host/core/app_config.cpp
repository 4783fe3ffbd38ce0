/*
 * Builds the one configuration record on first use, with a single window in it, and looks window
 * records up by exact label.
 */
#include "app_config.hpp"

namespace duskvane {

const AppConfig& appConfig() {
  static const AppConfig config = [] {
    AppConfig c;
    c.productName = "duskvaneos";
    c.identifier = "com.duskvaneos.app";
    c.version = "0.1.0";
    WindowRecord main;
    main.label = "main";
    main.title = c.productName;
    main.page = "index.html";
    main.width = 800;
    main.height = 600;
    c.windows.push_back(main);
    return c;
  }();
  return config;
}

// The result points into config.windows, so it holds only while that vector lives unchanged.
const WindowRecord* findWindow(const AppConfig& config, const std::string& label) {
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace duskvane
