#pragma once
// The inside of App, shared by the files of the window layer. Main thread only, except
// where a member says otherwise.

#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "webview/app.h"
#include "webview/file_drop.h"
#include "webview/task_runtime.h"

namespace orvane::webview {

struct App::Impl : std::enable_shared_from_this<App::Impl> {
  AppOptions options;
  App* owner = nullptr;
  GMainLoop* loop = nullptr;
  GtkWidget* window = nullptr;  // null once destroyed
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;  // owned by `window`
  std::unique_ptr<FileDropWatcher> drops;
  std::unique_ptr<TaskRuntime> tasks;  // any thread may spawn
  // The OpenGL renderer when it draws on the CPU (software_rendering.h).
  std::optional<std::string> software_renderer;

  bool page_ready = false;
  std::deque<std::string> waiting_events;  // delivery scripts held until the page is ready
  int width = 0;
  std::deque<gint64> reload_times;  // monotonic microseconds of recent crash reloads

  ~Impl();
  std::string start_uri() const;
  void deliver(std::string script);
  void page_announced_ready();
  void page_load_started();
  // Sets the window's width, clamped to the configured limits; keeps its height.
  void resize_width(int width);
};

// The parts of the view set up in their own files.
void install_asset_scheme(App::Impl& impl);
void install_command_channel(App::Impl& impl);
void install_navigation_guard(App::Impl& impl);
void install_crash_reload(App::Impl& impl);
void install_automation(App::Impl& impl);

}  // namespace orvane::webview
