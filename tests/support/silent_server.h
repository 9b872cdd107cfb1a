#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::test {

// A folder of its own with a socket that accepts every connection but never speaks: a sound
// server that does not answer. No server listens at nobody_address().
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
    // How many connections it has taken of those made before this call. It makes one of its
    // own to know, and waits until it has taken that one: connections are taken in the order
    // they were made. -1 when its own is not taken in time.
    int accepted_before_now();
    // Closes the socket and every connection taken, as a server that is ended does.
    void close();
    // After close(): its address leads to the server listening at `socket_path`, as a server
    // started anew at the same address does. False when the link cannot be made.
    bool lead_to(const std::string& socket_path) const;

private:
    void accept_until_closed();

    std::string folder_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable probe_taken_;
    int accepted_ = 0;
    std::string probe_name_;  // the bound name of the connection accepted_before_now() makes
    bool probe_seen_ = false;
    std::vector<int> connections_;  // the accepting thread's
    std::thread acceptor_;
    std::once_flag closed_;
};

}  // namespace orvane::test
