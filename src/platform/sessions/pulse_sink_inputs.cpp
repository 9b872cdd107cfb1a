/*
 * Lists a PulseAudio server's sink inputs together with the application and process properties of
 * each. Each listing opens a connection of its own: on_context_state asks for the sink inputs once
 * the context is ready, on_sink_input collects them and their clients, and when some lack a
 * process id, a client listing through on_client fills the gaps before done is set.
 * PulseSinkInputExchange owns the loop, the context and the Query those callbacks write into.
 * PulseSinkInputLister keeps an exchange that the server left unanswered, under a mutex, and looks
 * at it again on the next list() instead of waiting out another full timeout.
 */
#include "platform/sessions/pulse_sink_inputs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

namespace orvane {
namespace {

// The exchange's progress, written by the context's callbacks on the calling thread.
struct Query {
    // Kept in the order the server answered.
    std::vector<PulseSinkInput> inputs;
    std::vector<std::uint32_t> clients;  // the client of each input, PA_INVALID_INDEX for none
    // Set only when the listing failed; result_failed and result both go by its presence.
    std::optional<std::string> error;
    // Set by the callback that ends the exchange; run() loops until it holds.
    bool done = false;
};

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextClose {
    void operator()(pa_context* context) const {
        // Disconnecting reports the state change at once: nobody is left to hear it.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
// Dropping the reference does not cancel the request, so each operation is released right after it
// is sent.
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

// A missing property gives an empty text, the form used for an absent value throughout.
std::string property(const pa_proplist* list, const char* key) {
    const char* value = pa_proplist_gets(list, key);
    return value ? value : "";
}

std::string context_error(pa_context* context) {
    return pa_strerror(pa_context_errno(context));
}

// Fills only a field that the stream left empty, so the stream's own property wins over its
// client's.
void fill_missing(std::string& value, const pa_proplist* list, const char* key) {
    if (value.empty()) value = property(list, key);
}

// PulseAudio copies its clients' properties onto their streams; PipeWire's PulseAudio server
// does so only for its own clients, so a stream that a PipeWire client plays carries no process
// at all: the client still names it.
void on_client(pa_context*, const pa_client_info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    // eol is nonzero both at the end of the list and on error; either way the listing ends with
    // what has been gathered.
    if (eol != 0) {
        // Without the clients the streams are still listed, as they came.
        query->done = true;
        return;
    }
    // Several inputs can share one client, so every input is checked against it.
    for (std::size_t i = 0; i < query->inputs.size(); ++i) {
        if (query->clients[i] != info->index) continue;
        PulseSinkInput& input = query->inputs[i];
        fill_missing(input.application_name, info->proplist, PA_PROP_APPLICATION_NAME);
        fill_missing(input.process_id, info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        fill_missing(input.process_binary, info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        fill_missing(input.process_machine_id, info->proplist, PA_PROP_APPLICATION_PROCESS_MACHINE_ID);
    }
}

// True only when some input has no process id but names a client; without that, the client list
// would fill nothing and is not asked for.
bool lacks_a_process(const Query& query) {
    for (std::size_t i = 0; i < query.inputs.size(); ++i)
        if (query.inputs[i].process_id.empty() && query.clients[i] != PA_INVALID_INDEX) return true;
    return false;
}

void on_sink_input(pa_context* context, const pa_sink_input_info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    if (eol < 0) {
        query->error = "PulseAudio could not list the playing streams: " + context_error(context);
        query->done = true;
        return;
    }
    // At the end of the sink input list, either the client list is requested and on_client ends
    // the exchange, or done is set here. A failed request leaves operation null and ends with the
    // inputs as they came.
    if (eol > 0) {
        std::unique_ptr<pa_operation, OperationUnref> operation;
        if (lacks_a_process(*query)) operation.reset(pa_context_get_client_info_list(context, on_client, query));
        if (!operation) query->done = true;
        return;
    }
    // corked marks a stream that its application has paused.
    query->inputs.push_back({info->sink, info->index,
                             property(info->proplist, PA_PROP_APPLICATION_NAME),
                             property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID),
                             property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
                             property(info->proplist, PA_PROP_APPLICATION_PROCESS_MACHINE_ID),
                             info->corked != 0});
    // Pushed right after its input, so both vectors keep the same indices.
    query->clients.push_back(info->client);
}

void on_context_state(pa_context* context, void* data) {
    auto* query = static_cast<Query*>(data);
    switch (pa_context_get_state(context)) {
    // The listing is asked for once the context is ready; a failed request ends the exchange with
    // an error.
    case PA_CONTEXT_READY:
        if (std::unique_ptr<pa_operation, OperationUnref> operation{
                pa_context_get_sink_input_info_list(context, on_sink_input, query)};
            !operation) {
            query->error = "PulseAudio could not list the playing streams: " + context_error(context);
            query->done = true;
        }
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // A context that ends after the listing finished does not overwrite the result.
        if (!query->done) {
            query->error = "cannot connect to the PulseAudio server: " + context_error(context);
            query->done = true;
        }
        break;
    default:
        break;
    }
}

// Example: a 500 ms timeout gives "the PulseAudio server did not answer within 500 ms".
std::string unanswered_text(std::chrono::milliseconds timeout) {
    return "the PulseAudio server did not answer within " + std::to_string(timeout.count()) + " ms";
}

}  // namespace

// One listing: a connection of its own, its request and the answers so far.
class PulseSinkInputExchange {
public:
    using Progress = ExchangeProgress;

    // Returned behind a unique_ptr because the context's callbacks hold the address of query_.
    // Only the connect starts here; its progress is seen in run().
    static std::expected<std::unique_ptr<PulseSinkInputExchange>, std::string> start(const std::string& server) {
        std::unique_ptr<PulseSinkInputExchange> exchange(new PulseSinkInputExchange);
        exchange->loop_.reset(pa_mainloop_new());
        if (!exchange->loop_) return std::unexpected("cannot create a PulseAudio main loop");
        std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> properties{pa_proplist_new(),
                                                                             pa_proplist_free};
        pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "ORVANE session listing");
        exchange->context_.reset(pa_context_new_with_proplist(pa_mainloop_get_api(exchange->loop_.get()),
                                                              "ORVANE session listing", properties.get()));
        if (!exchange->context_) return std::unexpected("cannot create a PulseAudio context");
        pa_context_set_state_callback(exchange->context_.get(), on_context_state, &exchange->query_);
        if (pa_context_connect(exchange->context_.get(), server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::unexpected("cannot connect to the PulseAudio server: " +
                                   context_error(exchange->context_.get()));
        return exchange;
    }

    // Runs the exchange until it is done, the deadline has passed (looking at least once) or
    // cancelled says true.
    std::expected<Progress, std::string> run(std::chrono::steady_clock::time_point deadline,
                                             const CancelCheck& cancelled) {
        // The wait is clamped into int range, since pa_mainloop_prepare takes an int, and cut to
        // kCancelCheckInterval only when there is a cancel check to ask. A deadline already past
        // gives 0: one look without blocking.
        while (!query_.done) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            std::int64_t wait_us =
                std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<int>::max());
            if (cancelled)
                wait_us = std::min<std::int64_t>(
                    wait_us,
                    std::chrono::duration_cast<std::chrono::microseconds>(kCancelCheckInterval).count());
            if (pa_mainloop_prepare(loop_.get(), static_cast<int>(wait_us)) < 0 ||
                pa_mainloop_poll(loop_.get()) < 0 || pa_mainloop_dispatch(loop_.get()) < 0)
                return std::unexpected("the PulseAudio main loop failed");
            // Done is checked before cancellation and the deadline, so an answer that came in the
            // last round wins.
            if (query_.done) break;
            if (cancelled && cancelled()) return Progress::cancelled;
            if (left.count() <= 0) return Progress::waiting;
        }
        return Progress::done;
    }

    // Whether the server has answered anything of the connect, or the connection has ended.
    bool server_spoke() const {
        // Any state past authorizing means the server has taken part: setting the name, ready,
        // failed or terminated.
        const pa_context_state_t state = pa_context_get_state(context_.get());
        return state != PA_CONTEXT_UNCONNECTED && state != PA_CONTEXT_CONNECTING &&
               state != PA_CONTEXT_AUTHORIZING;
    }

    // Once done: whether it ended without a listing.
    bool result_failed() const { return query_.error.has_value(); }
    // Once done: the listing, or why there is none.
    std::expected<std::vector<PulseSinkInput>, std::string> result() {
        // The inputs are moved out, so the listing can be taken only once.
        if (query_.error) return std::unexpected(*query_.error);
        return std::move(query_.inputs);
    }

private:
    PulseSinkInputExchange() = default;

    Query query_;  // outlives the context, whose callbacks write into it
    // Members are destroyed in reverse order: the context is closed before the loop it runs on is
    // freed, and query_ goes after both.
    std::unique_ptr<pa_mainloop, MainloopFree> loop_;
    std::unique_ptr<pa_context, ContextClose> context_;
};

namespace {

// A loop failure passes on its own text, cancellation and timeout become their fixed texts, and
// only done gives the exchange's result.
std::expected<std::vector<PulseSinkInput>, std::string> finish(
    PulseSinkInputExchange& exchange, std::chrono::milliseconds timeout,
    std::expected<ExchangeProgress, std::string> progress) {
    if (!progress) return std::unexpected(std::move(progress.error()));
    switch (*progress) {
    case ExchangeProgress::cancelled: return std::unexpected(kQueryCancelled);
    case ExchangeProgress::waiting: return std::unexpected(unanswered_text(timeout));
    case ExchangeProgress::done: break;
    }
    return exchange.result();
}

}  // namespace

PulseSinkInputLister::PulseSinkInputLister(std::string server, std::chrono::milliseconds timeout,
                                           CancelCheck cancelled)
    : server_(std::move(server)), timeout_(timeout), cancelled_(std::move(cancelled)) {}

PulseSinkInputLister::~PulseSinkInputLister() = default;

// The unanswered exchange is taken out under the lock, so two calls never run it at once. Its
// first run has a deadline of now, which means one look without waiting.
std::expected<std::vector<PulseSinkInput>, std::string> PulseSinkInputLister::list() {
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<PulseSinkInputExchange> exchange;
    bool silent = false;
    {
        std::lock_guard lock(mutex_);
        exchange = std::move(unanswered_);
        silent = server_silent_;
    }
    if (exchange) {
        // A look at the exchange that the server left unanswered: while it stays silent, so
        // does the listing; once it speaks, it is waited for as usual.
        auto progress = exchange->run(Clock::now(), cancelled_);
        // While the server stays silent, the stored exchange is settled again as unanswered and
        // the call returns at once; a server that has started to answer gets the full timeout.
        if (progress && *progress == ExchangeProgress::waiting && exchange->server_spoke())
            progress = exchange->run(Clock::now() + timeout_, cancelled_);
        // A connection that failed is dropped: the server went away, another may be there now.
        if (!progress || *progress != ExchangeProgress::done || !exchange->result_failed())
            return settle(std::move(exchange), progress);
    }
    // A fresh exchange waits the full timeout, unless the last one went unanswered; then its
    // deadline is now, so a silent server costs no wait on each call.
    auto started = PulseSinkInputExchange::start(server_);
    if (!started) return std::unexpected(std::move(started.error()));
    const auto progress = (*started)->run(Clock::now() + (silent ? std::chrono::milliseconds::zero() : timeout_),
                                          cancelled_);
    return settle(std::move(*started), progress);
}

// finish runs before the lock is taken. An unanswered exchange is stored for the next call and
// marks the server silent. Only a successful listing clears the mark, so other failures leave it
// as it was.
std::expected<std::vector<PulseSinkInput>, std::string> PulseSinkInputLister::settle(
    std::unique_ptr<PulseSinkInputExchange> exchange,
    const std::expected<ExchangeProgress, std::string>& progress) {
    const bool unanswered = progress && *progress == ExchangeProgress::waiting;
    auto outcome = finish(*exchange, timeout_, progress);
    std::lock_guard lock(mutex_);
    if (unanswered) {
        server_silent_ = true;
        unanswered_ = std::move(exchange);
    } else if (outcome) {
        server_silent_ = false;
    }
    return outcome;
}

}  // namespace orvane
