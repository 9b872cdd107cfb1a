#pragma once

#include <algorithm>
#include <cstdint>

#include "shared/realtime.h"

namespace orvane {

// The fill levels of the jitter buffer, in frames, for blocks of `block` frames and input
// chunks of at most `chunk` frames.
//
// The gate is four blocks. The fill rises by a whole chunk when one arrives and falls by a
// block per callback, so with chunks longer than a block it swings by the chunk's excess over
// a block. And a chunk arrives late by anything up to one chunk period (the input assembles
// its chunks from the server's fragments, which do not fall on chunk bounds), for a stretch
// of chunks at a time. The buffer opens at the gate plus twice the excess: once for the swing,
// once for lateness, so that just before an arrival late by up to the excess the gate's worth
// still waits, and before one late by a whole chunk period three blocks do. With chunks of a
// block or less nothing is added and the buffer opens at the gate, as the one-block-per-
// callback case wants it.
struct JitterLevels {
  std::uint64_t gate;           // four blocks
  std::uint64_t open;           // where buffering ends, and what the buffer keeps then
  std::uint64_t settled;        // the fewest frames that wait before a block when nothing is late
  std::uint64_t backlog_above;  // a window whose fewest stayed above this stood in a backlog
};

// `limit` caps the opening level: the buffer never holds more.
ORVANE_REALTIME inline JitterLevels jitter_levels(std::uint64_t block, std::uint64_t chunk, std::uint64_t limit) {
  const std::uint64_t gate = 4 * block;
  const std::uint64_t step = std::max(chunk, block);
  const std::uint64_t excess = step - block;
  return JitterLevels{
      .gate = gate,
      .open = std::min(gate + 2 * excess, limit),
      .settled = gate + excess,
      // Arrivals late by anything up to a chunk period move the fewest by less than a chunk,
      // the output's own timing by about a block; beyond both it does not come from jitter.
      .backlog_above = gate + excess + step + block,
  };
}

}  // namespace orvane
