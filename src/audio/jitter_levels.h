#pragma once

#include <algorithm>
#include <cstdint>

#include "shared/realtime.h"

namespace orvane {

// The fill levels of the jitter buffer, in frames, for blocks of `block` frames, from what
// the arrivals were measured to do (ArrivalWatch): `run`, the longest run of callbacks with no
// arrival, in frames asked for, and `chunk`, the largest chunk.
//
// Just before an arrival the fill is at its lowest: the cushion is what must still wait
// there. It covers an arrival late by a whole run or a whole chunk, and two blocks for the
// output's own timing; with input at one block per callback it is the gate's four blocks.
// The buffer opens on an arrival, so what it opens with lasts the longest run and then leaves
// the cushion. Over a window the fewest waiting moves with the phase of arrivals by up to one
// run and two blocks; only above that is it a backlog. Nothing is fixed to the server's period:
// at the default one the cushion is about two chunks, at a period of 8,192 frames about one
// such period, and the limit rises with it.
struct JitterLevels {
  std::uint64_t gate;           // four blocks
  std::uint64_t open;           // where buffering ends, and what the buffer keeps then
  std::uint64_t cushion;        // the fewest that must wait before a block; a backlog is cut to it
  std::uint64_t backlog_above;  // a window whose fewest stayed above this stood in a backlog
  std::uint64_t burst;          // the span of one burst: a window must be longer than this
  std::uint64_t limit;          // the most that the buffer keeps
};

// The buffer keeps at most `least_limit` frames, or twice its opening level when the server's
// period needs more, up to `room`: well above what a steady stream ever fills it to, so that
// the limit never cuts one, also while the levels come down after the period has.
ORVANE_REALTIME inline JitterLevels jitter_levels(std::uint64_t block, std::uint64_t run, std::uint64_t chunk,
                                                  std::uint64_t least_limit, std::uint64_t room) {
  const std::uint64_t gate = 4 * block;
  const std::uint64_t burst = std::max(run + block, chunk);
  const std::uint64_t wanted = std::max(gate > run ? gate - run : 0, 2 * block + std::max(run, chunk));
  const std::uint64_t limit = std::min(std::max(least_limit, 2 * std::max(gate, run + wanted)), room);
  const std::uint64_t cushion = std::min(wanted, limit > 2 * burst ? limit - 2 * burst : block);
  return JitterLevels{
      .gate = gate,
      .open = std::min(std::max(gate, run + cushion), limit),
      .cushion = cushion,
      .backlog_above = cushion + run + 2 * block,
      .burst = burst,
      .limit = limit,
  };
}

}  // namespace orvane
