// WebKit commits local storage in batches, about half a second after a write, so a process
// that simply exits can lose what the page wrote just before it asked to end. Ending the
// web process first pushes its writes out; we wait for that before the process ends.
#include <cstdio>
#include <cstdlib>

#include "gtk_host.hpp"

namespace duskvane::gtk {

namespace {

[[noreturn]] void endNow() {
  std::fflush(nullptr);
  std::_Exit(0);
}

void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) { endNow(); }

gboolean onGiveUp(gpointer) {
  endNow();
  return G_SOURCE_REMOVE;
}

}  // namespace

void endProcessDurably(HostState& state) {
  if (state.ending) return;
  state.ending = true;
  if (!state.view) endNow();
  if (state.window) gtk_widget_hide(GTK_WIDGET(state.window));
  g_signal_connect(state.view, "web-process-terminated", G_CALLBACK(onWebProcessGone), nullptr);
  webkit_web_view_terminate_web_process(state.view);
  g_timeout_add(3000, onGiveUp, nullptr);
}

}  // namespace duskvane::gtk
