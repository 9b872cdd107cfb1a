#include "lib/app/run.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "lib/app/app_config.h"
#include "lib/app/app_startup.h"
#include "lib/app/context_thread.h"
#include "lib/app/invoke_handler.h"
#include "lib/app/setup_app.h"
#include "lib/app/update_commands.h"
#include "shared/fatal_error.h"
#include "platform/audio/pulse_host.h"
#include "platform/sessions/system_session_backend.h"
#include "webview/app.h"
#include "webview/stop_signals.h"

namespace orvane {

namespace {

// A signal that asks the program to end closes the window as its user would.
void close_on_stop_signal(webview::App* window, std::string_view signal_name) {
    std::fprintf(stderr, "[ORVANE] %.*s received; closing the window\n",
                 static_cast<int>(signal_name.size()), signal_name.data());
    if (window != nullptr) window->quit();
}

}  // namespace

int run(std::span<const webview::Asset> page, std::span<const webview::Asset> icons, int argc,
        char** argv) {
    install_terminate_handler();
    // Made before everything that the end of the run shuts down, so that it ends after all of
    // it: a further signal while the window closes, the settings are written and the audio
    // stops only waits, and once the watch has ended such signals are ignored. The program
    // always leaves through its normal end.
    webview::App* window = nullptr;  // while its event loop runs
    const webview::StopSignalWatch stop_signals(
        [&window](std::string_view signal_name) { close_on_stop_signal(window, signal_name); });
    auto playback = start_file_playback();
    auto engine = create_engine();
    const std::unique_ptr<AppState> state = make_app_state(std::move(engine), std::move(playback));

    const auto audio_host = platform::audio::make_pulse_host("ORVANE");
    SystemSessionBackend sessions;
    CommandContext commands{*state, *audio_host, sessions};

    webview::AppOptions options = build_context([page, icons] {
        webview::AppOptions context;
        context.config = app_configuration();
        context.assets = page;
        context.icons = icons;
        return context;
    });
    options.on_command = [&commands](std::string_view name, std::string_view args, const webview::Reply& reply) {
        return invoke_handler(commands, name, args, reply);
    };
    options.automation = webview::automation_requested(argc, argv);
    commands.updater = update::updater_settings(options.automation);
    options.on_setup = [&state, &commands](webview::App& app) {
        setup_app(*state);
        app.spawn([&app, &state, settings = commands.updater] { startup_update_check(app, *state, settings); });
    };

    auto app = webview::App::create(std::move(options));
    if (!app) fatal_error("error while running ORVANE: " + app.error());
    commands.window = app->get();
    window = app->get();
    const int exit_code = window->run();
    window = nullptr;
    return exit_code;
}

}  // namespace orvane
