/*
 * Sorts by sink first, then by index within a sink, so (sink 1, index 9) precedes (sink 2, index
 * 0).
 */
#include "platform/sessions/session_backend.h"

#include <algorithm>
#include <tuple>

namespace orvane {

void order_sink_inputs(std::vector<SinkInput>& inputs) {
    std::ranges::sort(inputs, [](const SinkInput& a, const SinkInput& b) {
        return std::tie(a.sink, a.index) < std::tie(b.sink, b.index);
    });
}

}  // namespace orvane
