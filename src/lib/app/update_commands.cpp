#include "lib/app/update_commands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "lib/app/json_answer.h"
#include "shared/json_text.h"
#include "lib/update/updater.h"

namespace orvane {

namespace {

// How long the installing task waits for the main thread to end the process before it does so
// itself (the main thread may be gone already, or stuck).
constexpr auto main_thread_grace = std::chrono::seconds(5);

// Writes what waits to be stored, then ends the process with exit code 0.
[[noreturn]] void exit_now(AppState& state) {
    state.settings_saver.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

// Ends the program once its installer runs. The end is taken on the main thread, between two
// of its events, after the last settings have been written: no stored file is cut off.
std::function<void()> end_program_for(webview::App& app, AppState& state) {
    return [&app, &state] {
        app.post_to_main([&state] { exit_now(state); });
        std::this_thread::sleep_for(main_thread_grace);
        exit_now(state);
    };
}

// An updater whose transfers are given up when the program ends: the end waits for the
// background tasks, and a stalled server must not keep the process alive after its window.
std::expected<update::Updater, std::string> updater_for(webview::App& app, AppState& state,
                                                        const update::UpdaterSettings& settings) {
    return update::Updater::create(settings, update::system_updater_services(end_program_for(app, state)),
                                   app.tasks_stop_token());
}

}  // namespace

void startup_update_check(webview::App& app, AppState& state, const update::UpdaterSettings& settings) {
    const auto updater = updater_for(app, state, settings);
    if (!updater) return;
    const auto offer = updater->check();
    if (!offer || !*offer) return;
    app.emit(update_available_event, json_string((*offer)->version));
}

std::expected<void, std::string> install_update(webview::App& app, AppState& state,
                                                const update::UpdaterSettings& settings) {
    const auto updater = updater_for(app, state, settings);
    if (!updater) return std::unexpected(updater.error());
    const auto offer = updater->check();
    if (!offer) return std::unexpected(offer.error());
    if (!*offer) return {};
    return updater->download_and_install(**offer, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
}

void install_update_command(CommandContext& context, const CommandArgs&, const webview::Reply& reply) {
    if (context.window == nullptr) {
        reply.reject("install_update needs the window's background tasks");
        return;
    }
    webview::App& app = *context.window;
    app.spawn([&app, &state = context.state, settings = context.updater, reply] {
        const auto installed = install_update(app, state, settings);
        if (installed) {
            reply.resolve(null_answer);
        } else {
            reply.reject(to_valid_utf8(installed.error()));
        }
    });
}

}  // namespace orvane
