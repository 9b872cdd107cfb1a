#pragma once

// The right of one stream start to change what starts share: the engine's preparation and
// the audio generation.
//
// A start that start_stream gave up on (its ready report came too late) must touch neither:
// its draw would land after the draw of a newer start and silence the newest stream while
// that start had been reported as a success, and its preparation would set the shared engine
// to its own device's rate under the newest stream and clear the engine's delay lines and
// meters mid-stream. Both exclude the abandonment, so once abandon() has returned, the start
// has either done them already (and every later start does them again after it) or never
// will.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace orvane {

class GenerationClaim {
public:
    // Audio thread: advances AUDIO_GENERATION by one and gives the new value, unless the
    // start was abandoned; then nothing is drawn.
    std::optional<std::uint64_t> draw();

    // Audio thread: runs `preparation` of shared state unless the start was abandoned; false
    // when it was, and then nothing ran.
    bool prepare(const std::function<void()>& preparation);

    // start_stream, when it stops waiting for the start's report.
    void abandon();

private:
    std::mutex mutex_;
    bool abandoned_ = false;
};

}  // namespace orvane
