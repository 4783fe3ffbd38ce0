// WebDriver support for the project's own end-to-end tests. The driver starts the program
// with WEBKIT_INSPECTOR_SERVER set; we honour it only when our own opt-in is set too, and
// otherwise drop it so that a normal run never opens an inspector port.
#include <cstdlib>
#include <cstring>

#include "gtk_host.hpp"

namespace duskvane::gtk {

bool automationRequested() {
  const char* optIn = std::getenv(kAutomationOptIn);
  const char* inspector = std::getenv("WEBKIT_INSPECTOR_SERVER");
  return optIn && std::strcmp(optIn, "1") == 0 && inspector && *inspector;
}

void dropInspectorEnvironment() {
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

namespace {

WebKitWebView* handOverView(WebKitAutomationSession*, gpointer data) { return static_cast<HostState*>(data)->view; }

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state->config->productName.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(handOverView), state);
}

}  // namespace

void enableAutomation(HostState& state) {
  webkit_web_context_set_automation_allowed(state.webContext, TRUE);
  g_signal_connect(state.webContext, "automation-started", G_CALLBACK(onAutomationStarted), &state);
}

}  // namespace duskvane::gtk
