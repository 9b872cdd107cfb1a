#pragma once

// The PulseAudio command-line tools as test parts: play raw float32 samples into a sink with
// pacat, record a sink's monitor with parec. Both talk to whatever server this process's
// PULSE_* environment names (a PulseTestServer sets it).

#include <string>
#include <vector>

#include <sys/types.h>

namespace orvane::test {

// A program running in the background. The destructor stops it (SIGTERM, then SIGKILL).
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits for the end; true when it exited with status 0.
    bool wait();
    // Asks it to end and waits for that.
    void stop();

private:
    pid_t pid_ = -1;
};

void write_f32_file(const std::string& path, const std::vector<float>& samples);
std::vector<float> read_f32_file(const std::string& path);

// Plays the raw interleaved float32 file `path` into `sink` (a sink name). Its 100 ms of
// latency keep it from running dry on a loaded machine (a gap would break a test signal).
ChildProcess play_f32_file(const std::string& sink, const std::string& path, unsigned channels = 2,
                           unsigned rate = 48000);

// Records `sink`'s monitor as raw interleaved float32 into `path` until stopped. An idle
// monitor delivers nothing: the file grows only while something plays into the sink.
ChildProcess record_sink_monitor(const std::string& sink, const std::string& path, unsigned channels = 2,
                                 unsigned rate = 48000);

}  // namespace orvane::test
