/*
 * Lists PulseAudio sinks and sources as devices and finds the default output or input, all through
 * one connection the host keeps and reopens when needed. Each public call first gets a ready
 * connection from live_connection, then holds the main loop lock while it issues introspection
 * requests and waits for them with wait_for. The collect callbacks run on the main loop thread
 * during that wait, once per entry and then once more with a nonzero eol, and fill an InfoList or
 * DefaultNames that lives on the caller's stack. Every device is built with the connection it was
 * found on.
 */
#include "platform/audio/pulse_host.h"

#include <algorithm>
#include <mutex>

#include <pulse/introspect.h>

#include "platform/audio/pulse_connection.h"
#include "platform/audio/pulse_device.h"
#include "platform/audio/pulse_silent_servers.h"

namespace orvane::platform::audio {
namespace {

// Filled by one list request; `failed` marks a list the server ended with an error, so that a
// partial list is not returned as a whole one.
struct InfoList {
    std::vector<PulseDeviceInfo> infos;
    bool failed = false;
};

template <typename Info>
void collect_info(Direction direction, const Info* info, int eol, void* userdata) {
    auto* list = static_cast<InfoList*>(userdata);
    // eol > 0 is the normal end of the list and eol < 0 an error end; neither call carries an
    // entry.
    if (eol < 0) list->failed = true;
    if (eol != 0 || !info) return;
    // A null name becomes an empty string; the description and the monitored sink stay nullopt
    // until set below.
    PulseDeviceInfo device{direction, info->index, info->name ? info->name : "", std::nullopt, info->sample_spec,
                           info->channel_map, std::nullopt};
    if (info->description) device.description = info->description;
    list->infos.push_back(std::move(device));
}

void collect_sink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    collect_info(Direction::Output, info, eol, userdata);
}

void collect_source(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    collect_info(Direction::Input, info, eol, userdata);
    auto* list = static_cast<InfoList*>(userdata);
    // Same conditions as those under which collect_info pushed an entry, so back() is this source;
    // real inputs report PA_INVALID_INDEX and keep nullopt.
    if (eol == 0 && info && info->monitor_of_sink != PA_INVALID_INDEX)
        list->infos.back().monitor_of_sink = info->monitor_of_sink;
}

struct DefaultNames {
    std::string sink;
    std::string source;
};

void collect_server_info(pa_context*, const pa_server_info* info, void* userdata) {
    auto* names = static_cast<DefaultNames*>(userdata);
    // A null info leaves both names empty, which default_device treats as having no default.
    if (!info) return;
    if (info->default_sink_name) names->sink = info->default_sink_name;
    if (info->default_source_name) names->source = info->default_source_name;
}

class PulseHost final : public Host {
public:
    explicit PulseHost(std::string application_name) : application_name_(std::move(application_name)) {}

    std::expected<std::vector<DevicePtr>, std::string> devices() override {
        auto connection = live_connection();
        if (!connection) return std::unexpected(connection.error());
        // One lock over both requests, so the sinks and sources come from one uninterrupted
        // exchange with the server.
        MainloopLock lock(**connection);
        auto sinks = list(**connection, Direction::Output);
        if (!sinks) return std::unexpected(sinks.error());
        auto sources = list(**connection, Direction::Input);
        if (!sources) return std::unexpected(sources.error());
        std::vector<DevicePtr> devices;
        // Sinks first, then sources, each in index order; the infos are moved out of the lists.
        for (auto* infos : {&*sinks, &*sources})
            for (auto& info : *infos) devices.push_back(std::make_unique<PulseDevice>(*connection, std::move(info)));
        return devices;
    }

    DevicePtr default_output_device() override { return default_device(Direction::Output); }
    DevicePtr default_input_device() override { return default_device(Direction::Input); }

private:
    // The shared connection, opened anew when there is none or the last one died: a dead
    // context never recovers. A server that does not answer is waited for once in the process
    // (connect_unless_silent).
    std::expected<std::shared_ptr<PulseConnection>, std::string> live_connection() {
        // Serialises the check and the reconnect, so concurrent callers never open two connections
        // for one host.
        std::lock_guard guard(mutex_);
        if (connection_) {
            // ready() is read under the main loop lock because the loop thread changes the
            // context's state.
            MainloopLock lock(*connection_);
            if (connection_->ready()) return connection_;
        }
        connection_.reset();
        // May fail at once with kServerSilent when the server is known to leave connections
        // unanswered.
        auto connected = connect_unless_silent(application_name_);
        if (!connected) return std::unexpected(connected.error());
        connection_ = std::move(*connected);
        return connection_;
    }

    // Lock held. The sinks or the sources, in index order.
    static std::expected<std::vector<PulseDeviceInfo>, std::string> list(const PulseConnection& connection,
                                                                         Direction direction) {
        InfoList list;
        pa_operation* op = direction == Direction::Output
                               ? pa_context_get_sink_info_list(connection.context(), collect_sink, &list)
                               : pa_context_get_source_info_list(connection.context(), collect_source, &list);
        // Either the wait did not complete or the server ended the list with an error; both give
        // the connection's last error.
        if (!connection.wait_for(op) || list.failed) return std::unexpected(connection.last_error());
        // Stable, so entries that share an index keep the order in which they arrived.
        std::ranges::stable_sort(list.infos, {}, &PulseDeviceInfo::index);
        return std::move(list.infos);
    }

    DevicePtr default_device(Direction direction) {
        auto connection = live_connection();
        if (!connection) return nullptr;
        MainloopLock lock(**connection);
        DefaultNames names;
        // The default is found in two steps: its name from the server info, then its entry by that
        // name. Any failure gives nullptr, with no error text.
        if (!(*connection)->wait_for(pa_context_get_server_info((*connection)->context(), collect_server_info, &names)))
            return nullptr;
        const std::string& wanted = direction == Direction::Output ? names.sink : names.source;
        // The server has no default of this kind.
        if (wanted.empty()) return nullptr;
        InfoList list;
        pa_operation* op =
            direction == Direction::Output
                ? pa_context_get_sink_info_by_name((*connection)->context(), wanted.c_str(), collect_sink, &list)
                : pa_context_get_source_info_by_name((*connection)->context(), wanted.c_str(), collect_source, &list);
        // A lookup by name yields at most one entry; none when the server found no such device or
        // ended with an error.
        if (!(*connection)->wait_for(op) || list.infos.empty()) return nullptr;
        return std::make_unique<PulseDevice>(*connection, std::move(list.infos.front()));
    }

    const std::string application_name_;
    std::mutex mutex_;
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

std::unique_ptr<Host> make_pulse_host(std::string application_name) {
    return std::make_unique<PulseHost>(std::move(application_name));
}

}  // namespace orvane::platform::audio
