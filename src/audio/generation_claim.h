#pragma once

// The right of one stream start to draw an audio generation.
//
// A start that start_stream gave up on (its ready report came too late) must not draw: its
// draw would land after the draw of a newer start and silence the newest stream while that
// start had been reported as a success. The draw and the abandonment exclude each other, so
// once abandon() has returned, the start has either drawn already (and every later start
// draws a higher value) or never will.

#include <cstdint>
#include <mutex>
#include <optional>

namespace orvane {

class GenerationClaim {
public:
    // Audio thread: advances AUDIO_GENERATION by one and gives the new value, unless the
    // start was abandoned; then nothing is drawn.
    std::optional<std::uint64_t> draw();

    // start_stream, when it stops waiting for the start's report.
    void abandon();

private:
    std::mutex mutex_;
    bool abandoned_ = false;
};

}  // namespace orvane
