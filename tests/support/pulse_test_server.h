#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace orvane::test {

// A private PulseAudio server for one test program: its own socket and folders, null sinks
// in float32. The constructor starts it and points this process's PULSE_* environment at it,
// so every client the test creates talks to it alone; the destructor stops it.
class PulseTestServer {
public:
    struct Sink {
        std::string name;
        std::string description;
    };

    explicit PulseTestServer(std::vector<Sink> sinks = {{"orvane_null", "ORVANE Test Sink"}},
                             unsigned rate = 48000, unsigned channels = 2);
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    bool running() const { return pid_ > 0; }
    // The text pactl printed, or an empty text when it failed.
    std::string pactl(const std::vector<std::string>& args) const;
    // Loads one more null sink; returns its module index, or -1.
    int add_null_sink(const Sink& sink) const;
    const std::string& folder() const { return dir_; }
    std::string log() const;

private:
    std::vector<std::string> null_sink_args(const Sink& sink) const;

    std::string dir_;
    unsigned rate_;
    unsigned channels_;
    pid_t pid_ = -1;
};

}  // namespace orvane::test
