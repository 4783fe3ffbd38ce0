// The page runs in WebKit's web process, which can end without us: a crash, or the kernel's
// out-of-memory killer. WebKit then leaves the view showing its last frame with nothing
// behind it, so we load the game again in the same window; the page starts from the
// game-state record as after a restart. A process that keeps dying is not reloaded for
// ever: after a few crashes in a short time the player is told, and the program ends.
//
// A crash loses only what the page held in memory: its open windows, typed text, a boot,
// download or chat under way. The record's writes are kept by WebKit's network process,
// which the web process's end does not touch: a write made right before the kill is there
// after the reload.
#include <cstdio>
#include <string>

#include "core/native_texts.hpp"
#include "gtk_host.hpp"

namespace duskvane::gtk {

namespace {

using duskvane::tr;

// Three crashes within a minute: the engine cannot hold the page here.
constexpr std::size_t kCrashesInLoop = 3;
constexpr gint64 kCrashLoopWindow = 60 * G_USEC_PER_SEC;

const char* reasonText(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended on request";
  }
  return "for an unknown reason";
}

void onDialogResponse(GtkDialog* dialog, gint, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  state->errorDialog = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  g_application_quit(G_APPLICATION(state->app));
}

// Says plainly what happened and that the progress is kept; its only button ends the
// program. The game's window is hidden: behind the dialog it would show a dead page.
void showCrashLoopDialog(HostState& state) {
  gtk_widget_hide(GTK_WIDGET(state.window));
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             tr("游戏画面接连崩溃，无法继续运行"));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           tr("显示游戏画面的网页引擎在一分钟内崩溃了 %zu 次，程序不再重新载入。\n\n"
                                              "你的游戏进度已经保存，重新打开游戏即可从上次的位置继续。"
                                              "如果问题反复出现，请先关闭其他占用内存较多的程序再试。"),
                                           kCrashesInLoop);
  gtk_window_set_title(GTK_WINDOW(dialog), state.config->productName.c_str());
  gtk_window_set_application(GTK_WINDOW(dialog), state.app);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), tr("退出"), GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), &state);
  state.errorDialog = GTK_WINDOW(dialog);
  gtk_widget_show_all(dialog);
  gtk_window_present(state.errorDialog);
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  // Our own ending (the game's shutdown, a close request) stops the web process on purpose.
  if (state->ending || state->exitStatus != 0) return;

  std::deque<gint64>& crashes = state->engineCrashes;
  gint64 now = g_get_monotonic_time();
  crashes.push_back(now);
  while (!crashes.empty() && now - crashes.front() > kCrashLoopWindow) crashes.pop_front();

  if (crashes.size() >= kCrashesInLoop) {
    std::fprintf(stderr, "duskvaneos: the page's engine ended (%s), %zu times within a minute; giving up\n",
                 reasonText(reason), crashes.size());
    std::fflush(stderr);
    state->exitStatus = 1;
    showCrashLoopDialog(*state);
    return;
  }
  std::fprintf(stderr, "duskvaneos: the page's engine ended (%s); loading the game again\n", reasonText(reason));
  std::fflush(stderr);
  webkit_web_view_load_uri(view, state->context->startAddress.c_str());
}

}  // namespace

void recoverFromEngineCrashes(HostState& state) {
  g_signal_connect(state.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &state);
}

}  // namespace duskvane::gtk
