// The page's calls: the bridge posts JSON text to the script message handler and gets back
// "1" + answer JSON or "0" + error text. Only the program's own page is heard.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "webview/app_impl.h"
#include "webview/bridge.h"
#include "webview/main_thread.h"
#include "webview/origin.h"

namespace orvane::webview {

namespace {

// One call's WebKit reply and the script context its answer is built in. Both are released
// on the main thread, whichever thread lets go of the last share.
struct PendingAnswer {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Takes its own reference on both the reply and the context, so they outlive the signal handler
  // that received the call.
  PendingAnswer(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  // The release is posted to the main thread because the last share may be dropped on a worker
  // thread that answered the call. The pointers are copied into the task since this object is gone
  // by the time it runs.
  ~PendingAnswer() {
    run_on_main([reply = reply, context = context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  // Prefixes the answer with "1" for success or "0" for an error, the framing the page gets back,
  // and returns it as a string value built in the call's own context.
  void send(bool ok, const std::string& text) const {
    std::string message = (ok ? "1" : "0") + text;
    GBytes* bytes = g_bytes_new(message.data(), message.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
  }
};

// The Reply's sender hops to the main thread before touching WebKit, so a command may answer from
// any thread. The shared PendingAnswer stays alive until the last Reply copy and any queued send
// are gone.
Reply make_reply(std::string command, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingAnswer>(reply, context);
  return Reply(std::move(command), [pending](bool ok, std::string text) {
    run_on_main([pending, ok, text = std::move(text)] { pending->send(ok, text); });
  });
}

// A handler that throws has the call rejected with the exception's text. One that returns false,
// or no handler at all, gets "not found". A handler that returns true keeps the Reply and may
// answer later.
void dispatch(App::Impl& impl, const std::string& command, const std::string& args,
              const Reply& reply) {
  bool known = false;
  try {
    known = impl.options.on_command && impl.options.on_command(command, args, reply);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[ORVANE] command %s failed: %s\n", command.c_str(), e.what());
    reply.reject(e.what());
    return;
  }
  if (!known) reply.reject("Command " + command + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  JSCContext* context = jsc_value_get_context(value);
  // The sender is judged by the view's current URI; no view or no URI counts as a foreign sender.
  const char* page_uri = impl.view ? webkit_web_view_get_uri(impl.view) : nullptr;
  if (page_uri == nullptr || !is_own_origin(page_uri, impl.options.config.scheme)) {
    std::fprintf(stderr, "[ORVANE] refused a message from %s\n", page_uri ? page_uri : "nowhere");
    make_reply("", reply, context).reject("refused: the sender is not the program's page");
    return TRUE;
  }
  // A value that is not a string gives null text, which parses as invalid JSON and ends in the
  // malformed rejection.
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  if (text != nullptr && std::strlen(text) > kMessageSizeLimit) {
    // Read no further: a message this large would hold the window while it is parsed and
    // could fill the stored files.
    g_free(text);
    make_reply("", reply, context).reject(kMessageTooLarge);
    return TRUE;
  }
  // Parsing without exceptions yields a discarded value on bad JSON, which matches neither form
  // below.
  auto message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  // ["ready"] is answered with null before the window is told that the page is up.
  if (message.is_array() && message.size() == 1 && message[0] == "ready") {
    make_reply("ready", reply, context).resolve("null");
    impl.page_announced_ready();
    return TRUE;
  }
  // ["invoke", name, args] with both strings; args stay JSON text for the handler to parse.
  if (message.is_array() && message.size() == 3 && message[0] == "invoke" &&
      message[1].is_string() && message[2].is_string()) {
    auto command = message[1].get<std::string>();
    dispatch(impl, command, message[2].get<std::string>(), make_reply(command, reply, context));
    return TRUE;
  }
  make_reply("", reply, context).reject("malformed message from the page");
  return TRUE;
}

}  // namespace

void install_command_channel(App::Impl& impl) {
  std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(impl.content,
                                                                         handler.c_str(), nullptr);
  std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(impl.content, signal.c_str(), G_CALLBACK(on_message), &impl);

  std::string script(bridge_script());
  // WebKit takes a null-terminated list of URI patterns; the pattern string must stay alive until
  // the script is made.
  const char* allowed[] = {nullptr, nullptr};
  std::string pattern = own_origin(impl.options.config.scheme) + "/*";
  allowed[0] = pattern.c_str();
  // Injected at document start, into the top frame only and only on pages matching the own origin,
  // so frames and other sites never get the bridge.
  WebKitUserScript* bridge = webkit_user_script_new(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(impl.content, bridge);
  webkit_user_script_unref(bridge);
}

}  // namespace orvane::webview
