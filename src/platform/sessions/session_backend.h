#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A process as the system knows it at one moment. A process id alone can name a different
// program later (ids are reused), so whoever keeps an id for later also keeps the start time.
struct ProcessIdentity {
    std::uint32_t pid = 0;
    // Field 22 of /proc/PID/stat: clock ticks from boot to the process's start.
    std::uint64_t start_time = 0;

    bool operator==(const ProcessIdentity&) const = default;
};

// One entry of the process snapshot.
struct ProcessInfo {
    // The file name of the process's executable (the last component of /proc/PID/exe), or its
    // short name from /proc/PID/stat when the executable cannot be read.
    std::string exe_name;
    std::uint32_t parent_id = 0;
    std::uint64_t start_time = 0;
};

// Every live process by id, taken whole and then only read.
using ProcessSnapshot = std::map<std::uint32_t, ProcessInfo>;

// One application stream on the sound server (a PulseAudio sink input).
struct SinkInput {
    std::uint32_t sink = 0;
    std::uint32_t index = 0;
    std::string application_name;  // "application.name", empty when absent
    std::string process_binary;    // "application.process.binary", empty when absent
    // The process that plays the stream: only set when "application.process.id" names a live
    // process of this machine that matches the stream's binary.
    std::optional<ProcessIdentity> process;
    // Paused by its application (corked): open, but playing nothing until it resumes.
    bool paused = false;
};

// Sorts sink inputs into listing order: by sink index, then by sink-input index.
void order_sink_inputs(std::vector<SinkInput>& inputs);

// The system services that the session listing reads. Every call asks afresh; nothing is
// cached. Implementations may be called from any thread, and from several at once.
class SessionBackend {
public:
    virtual ~SessionBackend() = default;

    // Every application stream, in listing order (order_sink_inputs), or why the sound server
    // could not be asked.
    virtual std::expected<std::vector<SinkInput>, std::string> list_sink_inputs() = 0;
    // Every live process; empty when the process table cannot be read.
    virtual ProcessSnapshot snapshot_processes() = 0;
    // The full path of a process's executable, or nothing when it cannot be read.
    virtual std::optional<std::string> executable_path(std::uint32_t pid) = 0;
    // The id of this program's own process.
    virtual std::uint32_t own_process_id() const = 0;
};

}  // namespace orvane
