#pragma once
// The window application: one GTK window with a WebKit view that shows the program's
// compiled-in page, serves the page's commands, sends it events and runs background tasks.
//
// Threads: create, run and choose_files belong to the main thread (the one that calls
// create). emit, set_window_width, spawn, tasks_stop_token and post_to_main may be called
// from any thread. The command handler and the setup hook run on the main thread.

#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "webview/app_config.h"
#include "webview/asset.h"
#include "webview/reply.h"

namespace orvane::webview {

class App;

// Events the window itself sends to the page. Payloads: {"paths": [..]} for the first two,
// null for the others.
inline constexpr std::string_view kFileDragEnterEvent = "file-drag-enter";
inline constexpr std::string_view kFileDropEvent = "file-drop";
inline constexpr std::string_view kFileDragLeaveEvent = "file-drag-leave";
inline constexpr std::string_view kWindowFocusEvent = "window-focus";
inline constexpr std::string_view kWindowBlurEvent = "window-blur";

// Handles one call of the page: `args_json` is the JSON text of the argument object as the
// page sent it. Returns false when `name` is no command of the program; the window then
// rejects the call with "Command <name> not found". Answer through `reply`, now or later
// (keep a copy of it for later).
using CommandHandler =
    std::function<bool(std::string_view name, std::string_view args_json, const Reply& reply)>;

// Runs once, on the main thread, when the event loop has started.
using SetupHook = std::function<void(App& app)>;

struct AppOptions {
  AppConfig config;
  std::span<const Asset> assets;  // must outlive the App; compiled-in assets do
  // The window's icon: images (PNG) at several sizes; none leaves the system's default.
  std::span<const Asset> icons;
  CommandHandler on_command;
  SetupHook on_setup;
  // Lets WebKitWebDriver drive the window (see automation_requested).
  bool automation = false;
};

// True when the command line holds "--automation": the program was started by WebDriver.
bool automation_requested(int argc, char** argv);

struct FileDialogOptions {
  std::string title;
  std::string filter_name;              // e.g. "Audio files"
  std::vector<std::string> extensions;  // without dots, matched in any letter case
};

class App {
 public:
  // Opens the display and builds the window and its view (not shown until run).
  static std::expected<std::unique_ptr<App>, std::string> create(AppOptions options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Shows the window, runs the setup hook once the loop runs, and serves the page until the
  // window is closed. Returns the process exit code.
  int run();

  // Sends `event` with `payload_json` (JSON text, sent as it is) to the page's listeners.
  // Events wait until the page has announced that it is ready.
  void emit(std::string_view event, std::string payload_json);

  // Sets the window's width, clamped to the configured minimum and maximum. Each load of the
  // page puts the window back to its configured width.
  void set_window_width(int width);
  // The window's width as last allocated (0 before the window is shown). Main thread.
  int window_width() const;

  // Runs `task` on the background task runtime.
  void spawn(std::function<void()> task);
  // Requested once the window is gone and the program ends: the end waits for the running
  // tasks, so a task that waits for something slow gives up then.
  std::stop_token tasks_stop_token() const;
  // Runs `work` on the main thread, later.
  void post_to_main(std::function<void()> work);

  // The native file-open dialog, transient for the window, with multiple selection and one
  // filter. `done` gets the chosen paths (empty when the user cancelled) on the main thread.
  void choose_files(const FileDialogOptions& options,
                    std::function<void(std::vector<std::string>)> done);

  // Ends the event loop (closes the window). Any thread.
  void quit();

  const AppConfig& config() const;

  struct Impl;

 private:
  explicit App(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace orvane::webview
