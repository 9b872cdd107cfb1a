/*
 * Gathers settings writes onto one background thread. request and flush store the newest
 * parameters under the mutex. run picks them up and waits out the delay unless a flush or the end
 * cuts it short, then calls save_ outside the lock. write_now counts flushes so that run skips the
 * delay, and it waits until nothing is waiting or being written.
 */
#include "lib/settings_saver.h"

#include "lib/stored_files.h"

namespace orvane {

SettingsSaver::SettingsSaver() : SettingsSaver(save_settings, default_delay) {}

SettingsSaver::SettingsSaver(Save save, std::chrono::milliseconds delay)
    : save_(std::move(save)), delay_(delay), thread_([this] { run(); }) {}

SettingsSaver::~SettingsSaver() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SettingsSaver::request(const Params& params) {
    std::unique_lock lock(mutex_);
    waiting_ = params;
    // Example with 250 ms: a request 300 ms after the last write ended is written at once; one 100
    // ms after it waits for run.
    const bool quiet = !writing_ && (!last_write_end_ || std::chrono::steady_clock::now() - *last_write_end_ >= delay_);
    if (quiet) {
        write_now(lock);
    } else {
        wake_.notify_all();
    }
}

void SettingsSaver::flush() {
    std::unique_lock lock(mutex_);
    write_now(lock);
}

void SettingsSaver::write_now(std::unique_lock<std::mutex>& lock) {
    ++flushes_;
    wake_.notify_all();
    written_.wait(lock, [this] { return !waiting_ && !writing_; });
    --flushes_;
}

void SettingsSaver::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return waiting_ || ending_; });
        if (!waiting_) return;
        // Later requests replace this one while it waits.
        wake_.wait_for(lock, delay_, [this] { return ending_ || flushes_ > 0; });
        const Params params = *waiting_;
        waiting_.reset();
        writing_ = true;
        lock.unlock();
        save_(params);
        lock.lock();
        writing_ = false;
        last_write_end_ = std::chrono::steady_clock::now();
        written_.notify_all();
    }
}

}  // namespace orvane
