#pragma once

#include <cstddef>
#include <vector>

#include "platform/sessions/session_backend.h"

namespace orvane {

// No process tree is followed deeper than this, up or down. Real trees are a handful of levels
// deep; a snapshot whose parent links loop (ids reused while it was taken) must not hold a
// walk for ever.
inline constexpr std::size_t kMaxProcessTreeDepth = 64;

// Whether the snapshot holds this very process: its id, started at the same time.
bool is_same_process(const ProcessIdentity& process, const ProcessSnapshot& snapshot);

// The topmost process reached from this one through an unbroken chain of parents with the
// same executable name (letter case aside): the process that owns the application's tree.
// A process that the snapshot does not hold (gone, or its id now someone else's) is its own
// result. The climb also stops at a parent that started after its child (the real parent
// ended and its id was reused), at a process already visited, and after
// kMaxProcessTreeDepth steps.
ProcessIdentity resolve_root_process(const ProcessIdentity& process,
                                     const ProcessSnapshot& snapshot);

// The ids of the root and all its descendants, root first, breadth first. Empty when the
// snapshot no longer holds the root process (ended, or its id reused by a later process), so
// a stale target never stands for whatever program has its id now.
std::vector<std::uint32_t> process_tree(const ProcessIdentity& root,
                                        const ProcessSnapshot& snapshot);

// The sink inputs played by the root process or its descendants, in listing order.
std::vector<SinkInput> sink_inputs_of_process_tree(const std::vector<SinkInput>& inputs,
                                                   const ProcessIdentity& root,
                                                   const ProcessSnapshot& snapshot);

}  // namespace orvane
