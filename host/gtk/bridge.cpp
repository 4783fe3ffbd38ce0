/*
 * Gives the page its one channel to the host. An injected script defines a frozen object whose
 * invoke posts a command name and arguments to a WebKit message handler. The handler extracts the
 * name, lets dispatchCommand judge it, and then either ends the process or rejects the page's
 * promise. The arguments are posted but not read here.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/command_dispatch.hpp"
#include "core/relay_address.hpp"
#include "gtk_host.hpp"

namespace duskvane::gtk {

namespace {

constexpr const char* kHandlerName = "duskvaneHost";

// The page sees window.duskvaneHost.invoke(name, args) returning a promise of the answer,
// and relayBaseUrl where the relay's address is not the built-in one.
std::string bridgeScript(const std::optional<std::string>& relayAddress) {
  // The address is pasted into a single-quoted literal. relayAddressOverride lets through neither
  // quotes nor backslashes, so the value cannot end the literal early.
  return std::string(R"JS((function () {
  var channel = window.webkit.messageHandlers.)JS") +
         kHandlerName + R"JS(;
  var bridge = Object.freeze({
    invoke: function (cmd, args) {
      return channel.postMessage({ cmd: String(cmd), args: args === undefined ? null : args });
    })JS" + (relayAddress ? ",\n    relayBaseUrl: '" + *relayAddress + "'" : std::string()) +
         R"JS(
  });
  Object.defineProperty(window, ')JS" +
         kBridgeGlobal + R"JS(', { value: bridge, writable: false, configurable: false });
})();)JS";
}

// A message that is no object, or whose cmd is no string, gives an empty name, which is then
// answered as not found.
std::string commandName(JSCValue* message) {
  if (!jsc_value_is_object(message)) return {};
  JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
  std::string name;
  if (jsc_value_is_string(cmd)) {
    char* text = jsc_value_to_string(cmd);
    name = text;
    g_free(text);
  }
  g_object_unref(cmd);
  return name;
}

gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* state = static_cast<HostState*>(data);
  CommandOutcome outcome = dispatchCommand(commandName(message));
  switch (outcome.kind) {
    case CommandOutcome::Kind::ExitApp:
      // No answer reaches the page: the process ends.
      webkit_script_message_reply_ref(reply);
      // This call can return while the web process is still ending, so the reference taken above
      // keeps the unanswered reply alive beyond this handler.
      endProcessDurably(*state);
      return TRUE;
    case CommandOutcome::Kind::NotFound:
      webkit_script_message_reply_return_error_message(reply, outcome.error.c_str());
      return TRUE;
  }
  return FALSE;
}

}  // namespace

WebKitUserContentManager* createBridge(HostState& state) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  // The part after "::" limits the signal to messages for this handler name.
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(onBridgeMessage), &state);
  std::string problem;
  std::optional<std::string> relayAddress = relayAddressOverride(std::getenv(kRelayAddressVariable), problem);
  if (!problem.empty()) std::fprintf(stderr, "duskvaneos: %s\n", problem.c_str());
  // Injection at document start puts the object in place before the page's own scripts run, and it
  // is repeated on every load, including a reload after an engine crash. Embedded frames do not
  // get it.
  WebKitUserScript* script =
      webkit_user_script_new(bridgeScript(relayAddress).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

}  // namespace duskvane::gtk
