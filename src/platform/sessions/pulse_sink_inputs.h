#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// A sink input as the PulseAudio server reports it, before anything is checked. Properties
// that the stream lacks are its client's, where the client has them.
struct PulseSinkInput {
    std::uint32_t sink = 0;
    std::uint32_t index = 0;
    std::string application_name;   // "application.name"
    std::string process_id;         // "application.process.id", as text
    std::string process_binary;     // "application.process.binary"
    std::string process_machine_id; // "application.process.machine_id"
    bool corked = false;            // paused by its client
};

// Asks the server for every sink input over a connection of its own, which it closes before
// returning. server is a PulseAudio server address, or empty for the client's default (the
// PULSE_SERVER environment, then the user's server). The whole exchange is bounded by
// timeout: a server that is gone, or one that does not answer, gives an error text.
// cancelled, when given, is asked at least every kCancelCheckInterval while the answer is
// awaited; once it says true the query gives up with kQueryCancelled.
using CancelCheck = std::function<bool()>;
inline constexpr std::chrono::milliseconds kCancelCheckInterval{20};
inline constexpr const char* kQueryCancelled = "the query was cancelled";
std::expected<std::vector<PulseSinkInput>, std::string> query_pulse_sink_inputs(
    const std::string& server, std::chrono::milliseconds timeout,
    const CancelCheck& cancelled = {});

}  // namespace orvane
