#include "platform/sessions/pulse_sink_inputs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

namespace orvane {
namespace {

// The exchange's progress, written by the context's callbacks on the calling thread.
struct Query {
    std::vector<PulseSinkInput> inputs;
    std::vector<std::uint32_t> clients;  // the client of each input, PA_INVALID_INDEX for none
    std::optional<std::string> error;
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
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};

std::string property(const pa_proplist* list, const char* key) {
    const char* value = pa_proplist_gets(list, key);
    return value ? value : "";
}

std::string context_error(pa_context* context) {
    return pa_strerror(pa_context_errno(context));
}

void fill_missing(std::string& value, const pa_proplist* list, const char* key) {
    if (value.empty()) value = property(list, key);
}

// PulseAudio copies its clients' properties onto their streams; PipeWire's PulseAudio server
// does so only for its own clients, so a stream that a PipeWire client plays carries no process
// at all: the client still names it.
void on_client(pa_context*, const pa_client_info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    if (eol != 0) {
        // Without the clients the streams are still listed, as they came.
        query->done = true;
        return;
    }
    for (std::size_t i = 0; i < query->inputs.size(); ++i) {
        if (query->clients[i] != info->index) continue;
        PulseSinkInput& input = query->inputs[i];
        fill_missing(input.application_name, info->proplist, PA_PROP_APPLICATION_NAME);
        fill_missing(input.process_id, info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        fill_missing(input.process_binary, info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        fill_missing(input.process_machine_id, info->proplist, PA_PROP_APPLICATION_PROCESS_MACHINE_ID);
    }
}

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
    if (eol > 0) {
        std::unique_ptr<pa_operation, OperationUnref> operation;
        if (lacks_a_process(*query)) operation.reset(pa_context_get_client_info_list(context, on_client, query));
        if (!operation) query->done = true;
        return;
    }
    query->inputs.push_back({info->sink, info->index,
                             property(info->proplist, PA_PROP_APPLICATION_NAME),
                             property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID),
                             property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
                             property(info->proplist, PA_PROP_APPLICATION_PROCESS_MACHINE_ID),
                             info->corked != 0});
    query->clients.push_back(info->client);
}

void on_context_state(pa_context* context, void* data) {
    auto* query = static_cast<Query*>(data);
    switch (pa_context_get_state(context)) {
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
        if (!query->done) {
            query->error = "cannot connect to the PulseAudio server: " + context_error(context);
            query->done = true;
        }
        break;
    default:
        break;
    }
}

}  // namespace

std::expected<std::vector<PulseSinkInput>, std::string> query_pulse_sink_inputs(
    const std::string& server, std::chrono::milliseconds timeout, const CancelCheck& cancelled) {
    Query query;  // outlives the context, whose callbacks write into it
    std::unique_ptr<pa_mainloop, MainloopFree> loop{pa_mainloop_new()};
    if (!loop) return std::unexpected("cannot create a PulseAudio main loop");

    std::unique_ptr<pa_proplist, decltype(&pa_proplist_free)> properties{pa_proplist_new(),
                                                                         pa_proplist_free};
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "ORVANE session listing");
    std::unique_ptr<pa_context, ContextClose> context{pa_context_new_with_proplist(
        pa_mainloop_get_api(loop.get()), "ORVANE session listing", properties.get())};
    if (!context) return std::unexpected("cannot create a PulseAudio context");

    pa_context_set_state_callback(context.get(), on_context_state, &query);
    if (pa_context_connect(context.get(), server.empty() ? nullptr : server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return std::unexpected("cannot connect to the PulseAudio server: " +
                               context_error(context.get()));

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!query.done) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::unexpected("the PulseAudio server did not answer within " +
                                   std::to_string(timeout.count()) + " ms");
        std::int64_t wait_us = std::min<std::int64_t>(left.count(), std::numeric_limits<int>::max());
        if (cancelled)
            wait_us = std::min<std::int64_t>(
                wait_us,
                std::chrono::duration_cast<std::chrono::microseconds>(kCancelCheckInterval).count());
        if (pa_mainloop_prepare(loop.get(), static_cast<int>(wait_us)) < 0 ||
            pa_mainloop_poll(loop.get()) < 0 || pa_mainloop_dispatch(loop.get()) < 0)
            return std::unexpected("the PulseAudio main loop failed");
        if (!query.done && cancelled && cancelled()) return std::unexpected(kQueryCancelled);
    }
    if (query.error) return std::unexpected(*query.error);
    return std::move(query.inputs);
}

}  // namespace orvane
