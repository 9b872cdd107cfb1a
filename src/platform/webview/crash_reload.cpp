// A web process that ends (crash, memory limit) leaves an empty window; the page is loaded
// again, but at most kMaxReloads times within kReloadWindow, so that a web process that
// can never start (a broken graphics stack) does not make the program loop for ever.

#include <cstdio>

#include "webview/app_impl.h"

namespace orvane::webview {

namespace {

constexpr std::size_t kMaxReloads = 3;
constexpr gint64 kReloadWindow = 60 * G_USEC_PER_SEC;

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the program";
  }
  return "ended";
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  impl.page_ready = false;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  gint64 now = g_get_monotonic_time();
  while (!impl.reload_times.empty() && now - impl.reload_times.front() > kReloadWindow) {
    impl.reload_times.pop_front();
  }
  if (impl.reload_times.size() >= kMaxReloads) {
    std::fprintf(stderr, "[ORVANE] web process %s again; not reloading the page any more\n",
                 reason_text(reason));
    return;
  }
  impl.reload_times.push_back(now);
  std::fprintf(stderr, "[ORVANE] web process %s; reloading the page\n", reason_text(reason));
  webkit_web_view_load_uri(view, impl.start_uri().c_str());
}

}  // namespace

void install_crash_reload(App::Impl& impl) {
  g_signal_connect(impl.view, "web-process-terminated", G_CALLBACK(on_terminated), &impl);
}

}  // namespace orvane::webview
