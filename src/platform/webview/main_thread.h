#pragma once
// The thread that runs the window's event loop, and the way other threads hand it work.

#include <functional>

namespace orvane::webview {

// Called once by the thread that will run the event loop, before any other function here.
void claim_main_thread();

bool on_main_thread();

// Runs `work` on the main thread: at once when called there, otherwise from the event loop
// as soon as it is idle. Work posted after the loop has ended never runs. Any thread.
void run_on_main(std::function<void()> work);

// Always queues `work` for a later turn of the event loop, even on the main thread. Any thread.
void post_to_main(std::function<void()> work);

}  // namespace orvane::webview
