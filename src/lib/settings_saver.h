#pragma once

// Writes settings.json no more often than it must: a knob drag changes a parameter on every
// mouse move, and each write ends with an fsync. A request after a quiet spell (no write for
// the delay) is written at once, before the request returns, so that a single change is in
// the file when its command answers. Requests that follow it within the delay are written
// away from the caller's thread, folded into one write of the newest parameters a delay after
// the write before, so the file always ends up holding the last request.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "shared/params.h"

namespace orvane {

class SettingsSaver {
public:
    using Save = std::function<void(const Params&)>;

    // How long a first request waits for the ones that follow it before it is written.
    static constexpr std::chrono::milliseconds default_delay{250};

    // Writes with save_settings.
    SettingsSaver();
    SettingsSaver(Save save, std::chrono::milliseconds delay);
    SettingsSaver(const SettingsSaver&) = delete;
    SettingsSaver& operator=(const SettingsSaver&) = delete;
    // Writes what is still waiting, at once, then ends the writing thread.
    ~SettingsSaver();

    // Waits only for the write of a request after a quiet spell, never for one already running.
    void request(const Params& params);

    // Writes what is waiting without the delay and returns once it has been written.
    void flush();

private:
    void run();
    // Has the writing thread write what waits at once, and waits until it is written.
    void write_now(std::unique_lock<std::mutex>& lock);

    Save save_;
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable wake_;      // a request, a flush or the end
    std::condition_variable written_;   // a write has ended
    std::optional<Params> waiting_;
    bool writing_ = false;
    int flushes_ = 0;
    bool ending_ = false;
    std::optional<std::chrono::steady_clock::time_point> last_write_end_;  // none before the first
    std::thread thread_;                // last: it starts once everything above is in place
};

}  // namespace orvane
