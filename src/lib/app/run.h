#pragma once

#include <span>

#include "webview/asset.h"

namespace orvane {

// The whole program: builds the application's state (decoder thread, engine, parameters),
// the window with `page` and its `icons` (images at several sizes), and the command
// dispatcher, and runs the event loop until the window is closed; setup_app runs once the
// loop has started. SIGTERM, SIGINT and SIGHUP close the window as its user would, so the
// program then ends as it does after a close: settings written, audio stopped, exit code 0.
// Returns the exit code. Failing to build the window is a fatal error
// ("error while running ORVANE: " and the reason).
// "--automation" on the command line lets WebDriver drive the window.
int run(std::span<const webview::Asset> page, std::span<const webview::Asset> icons, int argc,
        char** argv);

}  // namespace orvane
