/*
 * Sends every move request for one sink input over a single PulseAudio context before waiting for
 * any reply. It then runs its own main loop until each callback has come back. Moves counts the
 * outstanding requests and records whether any was refused; on_moved is the callback for each
 * request.
 */
#include "support/sink_input_moves.h"

#include <memory>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

namespace orvane::test {
namespace {

struct Moves {
    std::size_t pending = 0;
    bool all_done = true;
};

// Called once per request; success is zero when the server refused that move.
void on_moved(pa_context*, int success, void* data) {
    auto& moves = *static_cast<Moves*>(data);
    if (!success) moves.all_done = false;
    --moves.pending;
}

}  // namespace

bool move_sink_input_in_one_go(std::uint32_t index, const std::vector<std::string>& sinks) {
    std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop{pa_mainloop_new(), pa_mainloop_free};
    std::unique_ptr<pa_context, decltype(&pa_context_unref)> context{
        pa_context_new(pa_mainloop_get_api(loop.get()), "ORVANE test moves"), pa_context_unref};
    // PA_CONTEXT_NOAUTOSPAWN keeps the library from starting a server when none is reachable; the
    // null server name leaves the choice to the environment.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    // Iterates the main loop, blocking for events, while waiting() holds; gives false if the
    // context fails or ends or the loop reports an error.
    const auto run_while = [&](const auto& waiting) {
        while (waiting()) {
            const pa_context_state_t state = pa_context_get_state(context.get());
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
            if (pa_mainloop_iterate(loop.get(), 1, nullptr) < 0) return false;
        }
        return true;
    };
    if (!run_while([&] { return pa_context_get_state(context.get()) != PA_CONTEXT_READY; })) return false;
    Moves moves;
    for (const std::string& sink : sinks) {
        pa_operation* operation =
            pa_context_move_sink_input_by_name(context.get(), index, sink.c_str(), on_moved, &moves);
        // A failed request returns false at once, without waiting for the requests already sent.
        if (!operation) return false;
        pa_operation_unref(operation);
        // No callback can run before the loop is iterated, so counting after queueing cannot let
        // pending drop below zero.
        ++moves.pending;
    }
    // Every request was queued before this loop runs, so they reach the server back to back.
    const bool answered = run_while([&] { return moves.pending > 0; });
    pa_context_disconnect(context.get());
    return answered && moves.all_done;
}

}  // namespace orvane::test
