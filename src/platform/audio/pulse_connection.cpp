/*
 * Keeps one PulseAudio context on a threaded main loop. Other threads hold the main loop lock and
 * wait, with a time limit, for the connect or for request answers. Waiters sleep in
 * pa_threaded_mainloop_wait, and the state callbacks and a one-shot real-time timer run on the
 * main loop thread and wake them through signal(). When a request finds no answer in time, a
 * server-info request stays in flight as a probe. Every later wait_for then fails at once until
 * that probe finishes or the context stops being ready.
 */
#include "platform/audio/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>

namespace orvane::platform::audio {
namespace {

void wake_on_context_state(pa_context*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}

void wake_on_operation_state(pa_operation*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}

// Lives on the waiting thread's stack. The timer callback writes passed on the main loop thread,
// which holds the lock. The waiter holds the same lock except inside pa_threaded_mainloop_wait, so
// the two never touch the flag at the same moment.
struct AnswerDeadline {
    const PulseConnection* connection;
    bool passed = false;
};

void mark_deadline_passed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<AnswerDeadline*>(userdata);
    deadline->passed = true;
    deadline->connection->signal();
}

// The answer itself is not needed; only the end of the operation matters to server_still_silent.
void ignore_server_info(pa_context*, const pa_server_info*, void*) {}

bool context_is_final(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

}  // namespace

std::expected<std::shared_ptr<PulseConnection>, std::string> PulseConnection::connect(const std::string& application_name) {
    // Plain new because the constructor is private, which make_shared cannot reach. Any early
    // return below destroys the half-built connection, and the destructor checks each handle for
    // null.
    std::shared_ptr<PulseConnection> connection(new PulseConnection);
    connection->loop_ = pa_threaded_mainloop_new();
    if (!connection->loop_) return std::unexpected("Cannot create the PulseAudio main loop");

    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, application_name.c_str());
    connection->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(connection->loop_),
                                                        application_name.c_str(), properties);
    pa_proplist_free(properties);
    if (!connection->context_) return std::unexpected("Cannot create the PulseAudio context");
    // Set before connecting so that no state change of the connect is missed.
    pa_context_set_state_callback(connection->context_, wake_on_context_state, connection.get());

    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected(pa_strerror(pa_context_errno(connection->context_)));
    if (pa_threaded_mainloop_start(connection->loop_) < 0)
        return std::unexpected("Cannot start the PulseAudio main loop");
    return connection;
}

// The loop is stopped first, so no callback runs while the probe and the context are released. The
// loop is freed last because the context was made on its API.
PulseConnection::~PulseConnection() {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (silence_probe_) pa_operation_unref(silence_probe_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::ready() const {
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

std::string PulseConnection::last_error() const {
    return pa_strerror(pa_context_errno(context_));
}

bool PulseConnection::connecting() const {
    const pa_context_state_t state = pa_context_get_state(context_);
    return state != PA_CONTEXT_READY && !context_is_final(state);
}

bool PulseConnection::wait_until_ready(std::chrono::milliseconds limit) const {
    // The result is read from ready() rather than from the wait, so a context that failed within
    // the limit still gives false.
    wait_while([this] { return connecting(); }, limit);
    return ready();
}

template <typename Condition>
bool PulseConnection::wait_while(Condition waiting, std::chrono::microseconds limit) const {
    // A condition that is already false returns true without a timer. A limit of zero or less with
    // the condition true returns false without waiting.
    if (!waiting()) return true;
    if (limit <= std::chrono::microseconds::zero()) return false;
    AnswerDeadline deadline{this};
    // pa_rtclock_now and rttime events count microseconds, which is why the limit arrives in
    // microseconds: the 5 s answer_time_limit adds 5,000,000.
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(limit.count()),
                                                 mark_deadline_passed, &deadline);
    while (waiting() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    // Passed may be set just as the condition turns false, so callers read the operation's state
    // themselves rather than trusting this result alone.
    return !deadline.passed;
}

bool PulseConnection::server_still_silent() const {
    if (!silence_probe_) return false;
    // The probe is kept only while its request runs and the context is ready. Otherwise it is
    // released, and later calls wait normally again.
    if (pa_operation_get_state(silence_probe_) == PA_OPERATION_RUNNING && ready()) return true;
    pa_operation_unref(silence_probe_);
    silence_probe_ = nullptr;
    return false;
}

bool PulseConnection::wait_for(pa_operation* op) const {
    if (!op) return false;
    // While the server is silent, the new request is cancelled and released without waiting, so
    // each call fails at once rather than taking another 5 s.
    if (server_still_silent()) {
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return false;
    }
    pa_operation_set_state_callback(op, wake_on_operation_state, const_cast<PulseConnection*>(this));
    const bool answered_in_time =
        wait_while([&] { return pa_operation_get_state(op) == PA_OPERATION_RUNNING && ready(); }, answer_time_limit);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    // Still running means the limit passed or the context died, so the request is cancelled. A
    // probe is sent only when the limit passed, the context is still ready and no probe is
    // pending.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(op);
        if (!answered_in_time && ready() && !silence_probe_)
            silence_probe_ = pa_context_get_server_info(context_, ignore_server_info, nullptr);
    }
    // Cleared before the unref so that no later state change of the operation signals this
    // connection.
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    return done;
}

void PulseConnection::signal() const {
    pa_threaded_mainloop_signal(loop_, 0);
}

}  // namespace orvane::platform::audio
