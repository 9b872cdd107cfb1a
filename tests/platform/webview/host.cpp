// A small program over the window layer for the window tests: it shows its own test page and
// answers a few commands.
//   echo        -> the argument object, as sent
//   sample      -> a fixed answer with keys out of order and -0
//   fail        -> rejects with a fixed error text
//   later       -> answers {"after_ms": ms} after args.ms milliseconds (main thread)
//   from_worker -> answers from a background task
//   emit        -> sends event args.event with payload args.payload
//   set_width   -> sets the window width to args.width
//   choose      -> the paths picked in the file dialog (filter "Audio files": wav and mp3)
// At setup it sends the event "early" before the page can be ready.

#include <glib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

#include "test_page_assets.h"
#include "webview/app.h"

namespace {

using orvane::webview::App;
using orvane::webview::Reply;

orvane::webview::AppConfig host_config() {
  orvane::webview::AppConfig config;
  config.identifier = "dev.orvane.window-test-host";
  config.name = "window-test-host";
  config.version = "1.0.0";
  config.window = {.label = "main",
                   .title = "ORVANE_DESKTOP",
                   .width = 760,
                   .height = 580,
                   .min_width = 760,
                   .min_height = 580,
                   .max_width = 1060,
                   .max_height = 580};
  return config;
}

bool handle(App& app, std::string_view name, std::string_view args_json, const Reply& reply) {
  auto args = nlohmann::json::parse(args_json, nullptr, false);
  if (!args.is_object()) args = nlohmann::json::object();
  if (name == "echo") {
    reply.resolve(std::string(args_json));
  } else if (name == "sample") {
    reply.resolve(R"({"zeta":1,"alpha":-0.0,"mid":[-0,2.5],"text":"a\"b"})");
  } else if (name == "fail") {
    reply.reject("the test command failed: \"on purpose\"");
  } else if (name == "later") {
    int ms = args.value("ms", 100);
    auto* held = new Reply(reply);
    g_timeout_add(static_cast<guint>(ms), [](gpointer data) -> gboolean {
      auto* later = static_cast<Reply*>(data);
      later->resolve("{\"after_ms\":true}");
      delete later;
      return G_SOURCE_REMOVE;
    }, held);
  } else if (name == "from_worker") {
    app.spawn([reply] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply.resolve("\"from the worker\"");
    });
  } else if (name == "emit") {
    app.emit(args.value("event", std::string("ping")), args.value("payload", nlohmann::json()).dump());
    reply.resolve("null");
  } else if (name == "set_width") {
    app.set_window_width(args.value("width", 760));
    reply.resolve("null");
  } else if (name == "choose") {
    app.choose_files({.title = "Add audio files", .filter_name = "Audio files",
                      .extensions = {"wav", "mp3"}},
                     [reply](std::vector<std::string> paths) {
                       reply.resolve(nlohmann::json(paths).dump());
                     });
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  App* running = nullptr;
  orvane::webview::AppOptions options{
      .config = host_config(),
      .assets = test_page_assets(),
      .icons = {},
      .on_command = [&running](std::string_view name, std::string_view args,
                               const Reply& reply) { return handle(*running, name, args, reply); },
      .on_setup = [](App& app) { app.emit("early", R"({"n":1,"z":-0.0,"b":true})"); },
      .automation = orvane::webview::automation_requested(argc, argv),
  };
  auto app = App::create(std::move(options));
  if (!app) {
    std::fprintf(stderr, "[ORVANE] window test host: %s\n", app.error().c_str());
    return 1;
  }
  running = app->get();
  std::fprintf(stderr, "[ORVANE] window test host started%s\n",
               orvane::webview::automation_requested(argc, argv) ? " for automation" : "");
  return (*app)->run();
}
