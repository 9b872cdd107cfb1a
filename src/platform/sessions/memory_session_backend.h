#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sessions/session_backend.h"

namespace orvane {

// Session services held in memory, for tests: the fields are what the calls return. The sink
// inputs are handed out in listing order whatever order they were added in.
class MemorySessionBackend final : public SessionBackend {
public:
    std::vector<SinkInput> sink_inputs;
    // When set, list_sink_inputs fails with this text.
    std::optional<std::string> listing_error;
    ProcessSnapshot processes;
    std::map<std::uint32_t, std::string> executable_paths;
    std::uint32_t own_pid = 1;

    std::expected<std::vector<SinkInput>, std::string> list_sink_inputs() override;
    ProcessSnapshot snapshot_processes() override { return processes; }
    std::optional<std::string> executable_path(std::uint32_t pid) override;
    std::uint32_t own_process_id() const override { return own_pid; }
};

}  // namespace orvane
