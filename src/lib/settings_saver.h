#pragma once

// Writes settings.json away from the thread that answers the page, and no more often than it
// must: a knob drag changes a parameter on every mouse move, and each write ends with an fsync.
// Requests that arrive while one waits are folded into one write of the newest parameters, so
// the file always ends up holding the last request, a short delay after it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/params.h"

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

    // Never waits for the disk.
    void request(const Params& params);

    // Writes what is waiting without the delay and returns once it has been written.
    void flush();

private:
    void run();

    Save save_;
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable wake_;      // a request, a flush or the end
    std::condition_variable written_;   // a write has ended
    std::optional<Params> waiting_;
    bool writing_ = false;
    int flushes_ = 0;
    bool ending_ = false;
    std::thread thread_;                // last: it starts once everything above is in place
};

}  // namespace orvane
