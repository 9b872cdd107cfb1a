#pragma once

// Background server processes for the tests, and the command-line tools that talk to them.

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace orvane::test {

// Starts argv in the background with this process's environment, changed by `settings`
// (NAME=value; a bare NAME removes it), its output appended to `log_path`. The daemon ends
// with the thread that started it, so a test that crashes leaves no server behind.
// Returns its pid, or -1.
pid_t start_daemon(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
                   const std::string& log_path);

// True while `pid` (a child of ours) still runs.
bool daemon_running(pid_t pid);

// SIGTERM, then SIGKILL after `grace_ms`; waits for the end.
void stop_daemon(pid_t pid, int grace_ms = 5000);

// Runs argv to its end with its output captured; `ok` tells whether it exited with status 0.
std::string run_captured(const std::vector<std::string>& argv, bool* ok);

}  // namespace orvane::test
