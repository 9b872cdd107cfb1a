#pragma once

// The program's two uses of the updater: the check once per start, and `install_update`.
// Both run on the window's background task runtime and share nothing with the rest of the
// program. When the program ends, a transfer of either is given up at once, silently: the
// window is gone, nothing is written and nothing is started.

#include <expected>
#include <string>

#include "lib/app/command_args.h"
#include "lib/app/app_state.h"
#include "lib/app/command_context.h"
#include "lib/update/updater_settings.h"
#include "webview/app.h"
#include "webview/reply.h"

namespace orvane {

// The event that tells the page of a newer release; its payload is the version text.
inline constexpr std::string_view update_available_event = "update-available";

// Asks once whether a newer release is offered and, when one is, sends "update-available"
// with its version to the page. Every failure is silent. Runs as a background task.
void startup_update_check(webview::App& app, AppState& state, const update::UpdaterSettings& settings);

// A fresh check; when it offers a release, downloads, verifies and starts its installer and
// ends the program with exit code 0, once the settings that wait to be written are in
// `state`'s file. Succeeds without doing anything when nothing newer is offered; otherwise
// returns the updater's text of the failure. Blocks: background tasks only.
std::expected<void, std::string> install_update(webview::App& app, AppState& state,
                                                const update::UpdaterSettings& settings);

// `install_update` as the page calls it: runs install_update on the background task runtime
// and answers null or the failure's text from there.
void install_update_command(CommandContext& context, const CommandArgs& args, const webview::Reply& reply);

}  // namespace orvane
