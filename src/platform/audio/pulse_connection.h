#pragma once

// One connection to the PulseAudio server: a threaded main loop and its context. Hosts,
// devices and streams share it; it lives until the last of them is gone.
//
// Locking: the main loop's thread runs every PulseAudio callback with the main loop lock
// held. Every other thread takes the lock (MainloopLock) around each call into libpulse.
// Nothing here may be used from the main loop thread except where a comment says so.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

namespace orvane::platform::audio {

class PulseConnection {
public:
    // How long a connect or a request waits for the server's answer. libpulse alone waits 30 s,
    // and a server that takes connections but has stopped answering would hold the window, and
    // the program's end, that long per call.
    static constexpr std::chrono::seconds answer_time_limit{5};

    // Starts to connect (without autospawning a server) and gives the connection at once; it
    // is of use once ready(). The connect goes on on the main loop's thread.
    static std::expected<std::shared_ptr<PulseConnection>, std::string> connect(const std::string& application_name);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // The rest: lock held.
    bool ready() const;
    // The server has taken the connection but not answered it yet, nor has it failed.
    bool connecting() const;
    // Waits until the connection is ready or has failed, at most `limit`; true when ready.
    bool wait_until_ready(std::chrono::milliseconds limit) const;
    // The server's text of the context's last error.
    std::string last_error() const;
    // Waits until `op` has finished, the context has died or the server has not answered for
    // 5 s, then releases it. True when the operation ran to its end. A null `op` (the request
    // could not be sent) gives false. After a call that found no answer, further calls fail at
    // once until the server answers again.
    bool wait_for(pa_operation* op) const;
    // Wakes every thread waiting in wait_for or on a state; main loop thread only.
    void signal() const;

private:
    PulseConnection() = default;

    // Lock held. Whether the request sent after the last unanswered call still waits for its
    // answer.
    bool server_still_silent() const;
    // Lock held. Waits while `waiting` holds, at most `limit`; false when the limit passed.
    template <typename Condition>
    bool wait_while(Condition waiting, std::chrono::microseconds limit) const;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Sent when a call found no answer; its end shows that the server answers again.
    mutable pa_operation* silence_probe_ = nullptr;
};

// Holds the main loop lock of a connection for one scope.
class MainloopLock {
public:
    explicit MainloopLock(const PulseConnection& connection) : loop_(connection.loop()) {
        pa_threaded_mainloop_lock(loop_);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace orvane::platform::audio
