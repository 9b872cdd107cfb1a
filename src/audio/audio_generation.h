#pragma once

#include <atomic>
#include <cstdint>

namespace orvane {

// Bumped once by every attempt to build an output stream; an output callback whose stream
// carries an older value outputs silence.
inline std::atomic<std::uint64_t> AUDIO_GENERATION{0};

}  // namespace orvane
