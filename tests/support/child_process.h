#pragma once

// Programs that a test runs beside itself: players, recorders, sound servers, command-line tools.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orvane::test {

// How a ChildProcess starts: this process's environment changed by `environment` (NAME=value
// sets NAME, a bare NAME removes it), its output appended to `log_path` (the test's own output
// when none is given).
struct ChildOptions {
    std::vector<std::string> environment = {};
    std::optional<std::string> log_path = std::nullopt;
};

// A program running in the background, its input /dev/null. It ends with the thread that
// started it, so a test that crashes leaves nothing behind. The destructor ends it as
// end_process does.

class ChildProcess {
public:
    using Options = ChildOptions;

    explicit ChildProcess(const std::vector<std::string>& argv, const Options& options = {});
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // True while it has not ended.
    bool running();
    // Waits for its end; true when it exited with status 0.
    bool wait();
    // Ends it as end_process does.
    void stop();
    // Sends it `signal_number` (SIGSTOP, SIGCONT, ...), nothing more.
    void signal(int signal_number) const;

private:
    pid_t pid_ = -1;
};

// How long a process that was asked to end (SIGTERM) has before it is killed (SIGKILL).
inline constexpr std::chrono::seconds kEndGrace{5};

// Ends the child `pid`: SIGTERM, and SIGKILL when it has not ended within kEndGrace; waits for
// its end.
void end_process(pid_t pid);

// Runs argv to its end with its standard output captured (its errors thrown away); `ok` tells
// whether it exited with status 0.
std::string run_captured(const std::vector<std::string>& argv, bool* ok);

}  // namespace orvane::test
