#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/sound_server_choice.h"

namespace orvane::test {

// A private sound server for one test program, speaking the PulseAudio protocol: PulseAudio
// itself, or PipeWire with WirePlumber and its PulseAudio server, as ORVANE_SOUND_SERVER
// chooses (see sound_server_choice.h). Its own socket and folders, null sinks in float32, the
// first of them the default, with `channels` channels (in the server's default order unless
// channel_map names one, as module-null-sink reads it: "surround-51"). The constructor starts it and points this process's PULSE_*
// environment at it, so every client the test creates talks to it alone; the destructor stops it.
class PulseTestServer {
public:
    struct Sink {
        std::string name;
        std::string description;
    };

    explicit PulseTestServer(std::vector<Sink> sinks = {{"orvane_null", "ORVANE Test Sink"}},
                             unsigned rate = 48000, unsigned channels = 2, std::string channel_map = {});
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    bool running() const { return !daemons_.empty(); }
    SoundServer server() const { return server_; }
    // The text pactl printed, or an empty text when it failed.
    std::string pactl(const std::vector<std::string>& args) const;
    // Makes `name` the default sink and waits until the server reports it so; false when it
    // never does.
    bool set_default_sink(const std::string& name);
    // Loads one more null sink and waits until it is listed; returns its module index, or -1.
    int add_null_sink(const Sink& sink) const;
    const std::string& folder() const { return dir_; }
    // The path of the socket that its PulseAudio server listens on.
    const std::string& socket_path() const { return socket_; }
    // Stops or resumes the server processes (SIGSTOP, SIGCONT): a server that no longer answers.
    void freeze() const;
    void thaw() const;
    // The XDG_RUNTIME_DIR in which PipeWire's own clients (pw-cat) find this server; empty
    // on PulseAudio.
    std::string pipewire_runtime_dir() const;
    // Why it did not start, and what the server processes wrote.
    std::string log() const;

private:
    bool start_pulseaudio(const std::vector<Sink>& sinks);
    bool start_pipewire(const std::vector<Sink>& sinks);
    bool start_daemon_logged(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
                             const std::string& log_name);
    bool wait_until(const std::string& what, const std::function<bool()>& ready);
    bool answers() const;
    bool lists_sinks(const std::vector<Sink>& sinks) const;
    bool has_default_sink(const std::string& name) const;
    std::vector<std::string> null_sink_args(const Sink& sink) const;
    void stop();

    std::string dir_;
    unsigned rate_;
    unsigned channels_;
    std::string channel_map_;
    SoundServer server_ = SoundServer::pulseaudio;
    std::string socket_;
    std::vector<ChildProcess> daemons_;
    std::string error_;
};

}  // namespace orvane::test
