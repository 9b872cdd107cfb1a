#include "webview/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>

#include "webview/app_impl.h"
#include "webview/bridge.h"
#include "webview/main_thread.h"
#include "webview/origin.h"
#include "webview/software_rendering.h"
#include "webview/user_dirs.h"
#include "webview/window_icon.h"

namespace orvane::webview {

namespace {

constexpr std::size_t kBackgroundWorkers = 2;
// Events for a page that never announces itself are not kept without bound.
constexpr std::size_t kMaxWaitingEvents = 256;

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<App::Impl*>(data)->owner->emit(kWindowFocusEvent, "null");
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<App::Impl*>(data)->owner->emit(kWindowBlurEvent, "null");
  return FALSE;
}

void on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  static_cast<App::Impl*>(data)->width = allocation->width;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  impl.drops.reset();
  impl.window = nullptr;
  impl.view = nullptr;
  g_main_loop_quit(impl.loop);
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  if (impl.window != nullptr) gtk_widget_destroy(impl.window);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<App::Impl*>(data)->page_load_started();
}

std::string paths_payload(const std::vector<std::string>& paths) {
  std::string json = "{\"paths\":[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) json += ',';
    json += js_string_literal(paths[i]);
  }
  return json + "]}";
}

// Without a data folder the page's local storage lasts for this run only, but the window
// works; without a cache folder WebKit caches where GLib says.
WebKitWebContext* make_context(const AppConfig& config) {
  const auto data = user_data_dir();
  if (!data) {
    std::fprintf(stderr, "[ORVANE] %s: the page keeps what it stores for this run only\n", data.error().c_str());
    return webkit_web_context_new_ephemeral();
  }
  const auto cache = user_cache_dir();
  const std::string data_dir = (*data / config.identifier / "webview").string();
  const std::string cache_dir = cache ? (*cache / config.identifier / "webview").string() : std::string();
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                      cache ? cache_dir.c_str() : nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

void build_window(App::Impl& impl) {
  const auto& window_config = impl.options.config.window;
  impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(impl.window);
  gtk_window_set_title(window, window_config.title.c_str());
  gtk_window_set_role(window, window_config.label.c_str());
  set_window_icon(window, impl.options.icons);
  gtk_window_set_default_size(window, window_config.width, window_config.height);
  GdkGeometry limits{};
  limits.min_width = window_config.min_width;
  limits.min_height = window_config.min_height;
  limits.max_width = window_config.max_width;
  limits.max_height = window_config.max_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  g_signal_connect(impl.window, "focus-in-event", G_CALLBACK(on_focus_in), &impl);
  g_signal_connect(impl.window, "focus-out-event", G_CALLBACK(on_focus_out), &impl);
  g_signal_connect(impl.window, "size-allocate", G_CALLBACK(on_size_allocate), &impl);
  g_signal_connect(impl.window, "destroy", G_CALLBACK(on_window_destroyed), &impl);
  gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.view));
}

// With a GPU, accelerated compositing (WebKit's default policy, "always") is the cheap way to
// show the page; this engine feature makes the compositor redraw only the regions that changed
// (the field and the status dot) instead of the whole window. Engines without it keep their
// default.
void composite_only_what_changed(WebKitSettings* settings) {
  constexpr std::string_view kDamageCompositing = "UseDamagingInformationForCompositing";
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (webkit_feature_get_identifier(feature) == kDamageCompositing) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  webkit_feature_list_unref(features);
}

// Where OpenGL draws on the CPU, compositing the page through it costs several times what
// drawing the page without it does: every frame of the field is then uploaded, composited and
// read back by the software renderer, for the whole window. WebKit's own documentation warns
// that turning acceleration off "might ... consume more CPU" with a GPU; without one it is the
// other way round, so only then is it turned off.
void choose_compositing(WebKitSettings* settings, const std::optional<std::string>& software_renderer) {
  if (!software_renderer) {
    composite_only_what_changed(settings);
    return;
  }
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  std::fprintf(stderr, "[ORVANE] OpenGL draws in software here (%s): the page is drawn without accelerated compositing\n",
               software_renderer->c_str());
}

void build_view(App::Impl& impl) {
  impl.content = webkit_user_content_manager_new();
  impl.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, "user-content-manager", impl.content,
      "is-controlled-by-automation", impl.options.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(impl.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, impl.options.automation);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, impl.options.automation);
  // The page's canvases are small and redrawn at every frame: drawn by the CPU they cost a few
  // milliseconds a frame, through the GPU path a software GL (virtual machines, remote and
  // virtual displays) makes each frame take hundreds.
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  choose_compositing(settings, impl.software_renderer);
  g_signal_connect(impl.view, "close", G_CALLBACK(on_view_close), &impl);
  g_signal_connect(impl.view, "load-changed", G_CALLBACK(on_load_changed), &impl);
  impl.drops = std::make_unique<FileDropWatcher>(
      GTK_WIDGET(impl.view), [&impl](FileDragKind kind, const std::vector<std::string>& paths) {
        switch (kind) {
          case FileDragKind::entered:
            impl.owner->emit(kFileDragEnterEvent, paths_payload(paths));
            break;
          case FileDragKind::dropped:
            impl.owner->emit(kFileDropEvent, paths_payload(paths));
            break;
          case FileDragKind::left:
            impl.owner->emit(kFileDragLeaveEvent, "null");
            break;
        }
      });
}

gboolean run_setup(gpointer data) {
  auto& impl = *static_cast<App::Impl*>(data);
  if (impl.options.on_setup) impl.options.on_setup(*impl.owner);
  return G_SOURCE_REMOVE;
}

}  // namespace

App::Impl::~Impl() {
  tasks.reset();  // first: running tasks may still post to the window
  if (window != nullptr) gtk_widget_destroy(window);
  if (content != nullptr) g_object_unref(content);
  if (context != nullptr) g_object_unref(context);
  if (loop != nullptr) g_main_loop_unref(loop);
}

std::string App::Impl::start_uri() const {
  return own_origin(options.config.scheme) + options.config.start_page;
}

void App::Impl::deliver(std::string script) {
  if (view == nullptr) return;
  if (!page_ready) {
    if (waiting_events.size() == kMaxWaitingEvents) waiting_events.pop_front();
    waiting_events.push_back(std::move(script));
    return;
  }
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void App::Impl::page_announced_ready() {
  page_ready = true;
  while (!waiting_events.empty()) {
    auto script = std::move(waiting_events.front());
    waiting_events.pop_front();
    deliver(std::move(script));
  }
}

// Every page starts with the window at its configured width: a page loaded again (after its
// web process ended, say) knows nothing of the width the page before it asked for, so the
// window must not keep it.
void App::Impl::page_load_started() {
  page_ready = false;
  resize_width(options.config.window.width);
}

void App::Impl::resize_width(int width) {
  if (window == nullptr) return;
  const auto& config = options.config.window;
  int clamped = std::clamp(width, config.min_width, std::max(config.min_width, config.max_width));
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window), nullptr, &height);
  gtk_window_resize(GTK_WINDOW(window), clamped, height > 0 ? height : config.height);
}

std::expected<std::unique_ptr<App>, std::string> App::create(AppOptions options) {
  // Asking the GL driver takes tens of milliseconds: it runs while GTK starts, and is done
  // before WebKit, which uses the same driver, is set up.
  auto software_renderer = std::async(std::launch::async, software_gl_renderer);
  claim_main_thread();
  if (!options.config.identifier.empty()) g_set_prgname(options.config.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(std::string("cannot open the display ") +
                           (display ? display : "(DISPLAY is not set)"));
  }
  auto impl = std::make_shared<Impl>();
  impl->software_renderer = software_renderer.get();
  impl->context = make_context(options.config);
  impl->options = std::move(options);
  impl->loop = g_main_loop_new(nullptr, FALSE);
  impl->tasks = std::make_unique<TaskRuntime>(kBackgroundWorkers);
  install_asset_scheme(*impl);
  if (impl->options.automation) install_automation(*impl);
  build_view(*impl);
  install_command_channel(*impl);
  install_navigation_guard(*impl);
  install_crash_reload(*impl);
  build_window(*impl);
  std::unique_ptr<App> app(new App(impl));
  impl->owner = app.get();
  return app;
}

App::App(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

App::~App() = default;

int App::run() {
  if (impl_->window == nullptr) return 1;
  webkit_web_view_load_uri(impl_->view, impl_->start_uri().c_str());
  gtk_widget_show_all(impl_->window);
  gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
  g_idle_add(run_setup, impl_.get());
  g_main_loop_run(impl_->loop);
  return 0;
}

void App::emit(std::string_view event, std::string payload_json) {
  auto script = event_delivery_script(event, payload_json);
  std::weak_ptr<Impl> weak = impl_;
  run_on_main([weak, script = std::move(script)]() mutable {
    if (auto impl = weak.lock()) impl->deliver(std::move(script));
  });
}

void App::set_window_width(int width) {
  std::weak_ptr<Impl> weak = impl_;
  run_on_main([weak, width] {
    if (auto impl = weak.lock()) impl->resize_width(width);
  });
}

int App::window_width() const { return impl_->width; }

void App::spawn(std::function<void()> task) { impl_->tasks->spawn(std::move(task)); }

std::stop_token App::tasks_stop_token() const { return impl_->tasks->stop_token(); }

void App::post_to_main(std::function<void()> work) {
  std::weak_ptr<Impl> weak = impl_;
  webview::post_to_main([weak, work = std::move(work)] {
    if (weak.lock()) work();
  });
}

void App::quit() {
  std::weak_ptr<Impl> weak = impl_;
  run_on_main([weak] {
    auto impl = weak.lock();
    if (!impl) return;
    if (impl->window != nullptr) {
      gtk_widget_destroy(impl->window);
    } else {
      g_main_loop_quit(impl->loop);
    }
  });
}

const AppConfig& App::config() const { return impl_->options.config; }

}  // namespace orvane::webview
