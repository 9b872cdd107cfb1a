#pragma once

#include <string>

namespace orvane::test {

// A folder of its own with a socket that takes connections into its queue but never speaks: a
// sound server that does not answer. No server listens at nobody_address().
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    // PulseAudio server addresses ("unix:PATH").
    std::string address() const { return "unix:" + folder_ + "/silent"; }
    std::string nobody_address() const { return "unix:" + folder_ + "/nobody"; }

private:
    std::string folder_;
    int listener_ = -1;
};

}  // namespace orvane::test
