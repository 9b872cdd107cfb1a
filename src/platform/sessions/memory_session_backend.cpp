/*
 * Answers the session calls from the public fields, failing the listing when an error text is set.
 */
#include "platform/sessions/memory_session_backend.h"

namespace orvane {

std::expected<std::vector<SinkInput>, std::string> MemorySessionBackend::list_sink_inputs() {
    if (listing_error) return std::unexpected(*listing_error);
    // Orders a copy, so the field keeps the order the sink inputs were added in.
    std::vector<SinkInput> ordered = sink_inputs;
    order_sink_inputs(ordered);
    return ordered;
}

std::optional<std::string> MemorySessionBackend::executable_path(std::uint32_t pid) {
    const auto found = executable_paths.find(pid);
    if (found == executable_paths.end()) return std::nullopt;
    return found->second;
}

}  // namespace orvane
