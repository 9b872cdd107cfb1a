#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sessions/memory_session_backend.h"

namespace orvane::test {

// Builds the in-memory session services of a test: processes and the streams they play.
struct MemorySessions {
    MemorySessionBackend backend;

    // A live process; exe_path empty means its executable cannot be read.
    ProcessIdentity add_process(std::uint32_t pid, const std::string& exe_name,
                                const std::string& exe_path, std::uint32_t parent_id = 1,
                                std::uint64_t start_time = 1000) {
        backend.processes[pid] = ProcessInfo{exe_name, parent_id, start_time};
        if (!exe_path.empty()) backend.executable_paths[pid] = exe_path;
        return {pid, start_time};
    }

    void add_stream(std::uint32_t sink, std::uint32_t index, const std::string& application_name,
                    std::optional<ProcessIdentity> process, const std::string& binary = "") {
        backend.sink_inputs.push_back({sink, index, application_name, binary, process});
    }
};

}  // namespace orvane::test
