#pragma once

// The compiled-in context (configuration and page) is built on a thread of its own with a
// large stack, and the caller waits for it.

#include <cstddef>
#include <functional>

#include "webview/app.h"

namespace orvane {

inline constexpr std::size_t context_thread_stack_bytes = 8 * 1024 * 1024;

// Runs `build` on a new thread with a stack of context_thread_stack_bytes and returns what it
// built. A thread that cannot be started is a fatal error ("unable to create thread with 8MiB
// stack"); when `build` fails (throws), one line says so on standard error and the process
// exits with code 101.
webview::AppOptions build_context(const std::function<webview::AppOptions()>& build);

}  // namespace orvane
