#pragma once

// The PulseAudio command-line tools as test parts: play raw float32 samples into a sink with
// pacat, record a sink's monitor with parec. Both talk to whatever server this process's
// PULSE_* environment names (a PulseTestServer sets it).

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace orvane::test {

void write_f32_file(const std::string& path, const std::vector<float>& samples);
std::vector<float> read_f32_file(const std::string& path);

// Plays the raw interleaved float32 file `path` into `sink` (a sink name). Its 100 ms of
// latency keep it from running dry on a loaded machine (a gap would break a test signal).
ChildProcess play_f32_file(const std::string& sink, const std::string& path, unsigned channels = 2,
                           unsigned rate = 48000);

// Records `sink`'s monitor as raw interleaved float32 into the file `path` from its
// construction until stop(). An idle monitor delivers nothing: the recording grows only while
// something plays into the sink.
class SinkRecorder {
public:
    SinkRecorder(const std::string& sink, std::string path, unsigned channels = 2, unsigned rate = 48000);

    bool started() const { return recorder_.started(); }
    // What has been recorded so far.
    std::vector<float> samples() const { return read_f32_file(path_); }
    // Waits until what has been recorded satisfies `enough`, or `timeout` has passed; true in
    // the first case.
    bool wait_until(const std::function<bool(const std::vector<float>&)>& enough,
                    std::chrono::milliseconds timeout);
    // Ends the recording and gives all of it.
    std::vector<float> stop();

private:
    std::string path_;
    ChildProcess recorder_;
};

}  // namespace orvane::test
