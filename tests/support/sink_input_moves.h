#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::test {

// Moves the sink input `index` to each sink of `sinks` in turn, all asked for at once over one
// connection, so that the server carries out the moves one right after the other before any
// other client is served: a stream that is switched away and straight back. Talks to the
// server that this process's PULSE_* environment names; true when the server did every move.
bool move_sink_input_in_one_go(std::uint32_t index, const std::vector<std::string>& sinks);

}  // namespace orvane::test
