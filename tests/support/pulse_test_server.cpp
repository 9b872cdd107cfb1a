/*
 * Runs a private sound server for tests inside a fresh temporary folder. The server is either
 * PulseAudio or PipeWire together with WirePlumber and pipewire-pulse, as chosen_sound_server
 * decides. The constructor points this process's PULSE_* variables at the server, starts the
 * daemons as ChildProcess entries in daemons_, loads one null sink per Sink, and waits until pactl
 * lists them all and reports the first as the default. Failures are recorded in error_ rather than
 * thrown. log() gathers error_ and the daemons' log files, and the destructor stops the daemons in
 * reverse order of starting and removes the folder.
 */
#include "pulse_test_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/child_process.h"

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Loaded machines start servers slowly; a server that never answers is a failed start.
constexpr auto start_limit = std::chrono::seconds(20);

// The log files named in the start_daemon_logged calls; log() includes only those that exist.
const char* const log_names[] = {"pa.log", "pipewire.log", "wireplumber.log", "pipewire-pulse.log"};

// mkdtemp replaces the XXXXXX and creates the folder. Failure throws, which is the one way the
// constructor fails by exception.
std::string make_temp_folder() {
    std::string pattern = (fs::temp_directory_path() / "orvane-pa-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string read_text(const fs::path& path) {
    // A file that cannot be opened yields an empty text.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// WirePlumber's settings for a server without hardware and without a session bus (see the
// files), committed beside this file.
void copy_wireplumber_config(const fs::path& config_home) {
    // Copies from the folder named by ORVANE_TEST_SUPPORT_DIR; fs::copy throws if the copy fails.
    fs::copy(fs::path(ORVANE_TEST_SUPPORT_DIR) / "wireplumber", config_home / "wireplumber",
             fs::copy_options::recursive);
}

}  // namespace

PulseTestServer::PulseTestServer(std::vector<Sink> sinks, unsigned rate, unsigned channels, std::string channel_map)
    : dir_(make_temp_folder()), rate_(rate), channels_(channels), channel_map_(std::move(channel_map)) {
    for (const char* sub : {"runtime", "state", "home", "config"}) fs::create_directories(fs::path(dir_) / sub);
    // Leaves the runtime folder open to its owner only.
    fs::permissions(fs::path(dir_) / "runtime", fs::perms::owner_all);
    // With autospawn off, clients that find no server fail instead of starting one of their own.
    std::ofstream(fs::path(dir_) / "client.conf") << "autospawn = no\n";

    // With no usable server, only error_ is set and no daemon is started.
    const auto choice = chosen_sound_server();
    if (!choice) {
        error_ = choice.error();
        return;
    }
    server_ = *choice;
    // pipewire-pulse puts its socket under the runtime folder; PulseAudio uses the socket= path
    // written into server.pa.
    socket_ = server_ == SoundServer::pipewire ? dir_ + "/runtime/pulse/native" : dir_ + "/native";
    // setenv changes this process's environment, so test clients and every later pactl run through
    // run_captured reach this server.
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (dir_ + "/runtime").c_str(), 1);
    setenv("PULSE_STATE_PATH", (dir_ + "/state").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (dir_ + "/client.conf").c_str(), 1);

    const bool started = server_ == SoundServer::pipewire ? start_pipewire(sinks) : start_pulseaudio(sinks);
    // Each step runs only if the previous one succeeded. The default-sink check is skipped when
    // there are no sinks.
    const bool ready = started && wait_until("the sinks to be listed", [&] { return lists_sinks(sinks); }) &&
                       (sinks.empty() || wait_until("the first sink to be the default",
                                                    [&] { return has_default_sink(sinks.front().name); }));
    // error_ is kept after stop(), so log() can still explain the failure.
    if (!ready) stop();
}

PulseTestServer::~PulseTestServer() {
    stop();
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

bool PulseTestServer::start_pulseaudio(const std::vector<Sink>& sinks) {
    std::ofstream cfg(fs::path(dir_) / "server.pa");
    // Anonymous authentication means clients need no cookie to connect to this socket.
    cfg << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_ << "\n";
    for (const auto& sink : sinks) {
        cfg << "load-module";
        for (const auto& a : null_sink_args(sink)) cfg << ' ' << a;
        cfg << "\n";
    }
    if (!sinks.empty()) cfg << "set-default-sink " << sinks.front().name << "\n";
    cfg.close();
    // -n skips the default startup script. --daemonize=no keeps the server as the ChildProcess's
    // own pid, so it stays tied to this process, and --exit-idle-time=-1 keeps an idle server
    // running.
    return start_daemon_logged({"pulseaudio", "-n", "--file=" + dir_ + "/server.pa", "--daemonize=no",
                                "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit=yes",
                                "--realtime=no", "--high-priority=no", "--log-target=stderr"},
                               {}, "pa.log") &&
           wait_until("PulseAudio to answer", [this] { return answers(); });
}

// PipeWire, WirePlumber and PipeWire's PulseAudio server, each with its runtime, state and
// config folders in ours, and a session bus address that leads nowhere: nothing of the
// machine's own session is touched. They must not see our PULSE_* settings: PipeWire's
// PulseAudio server would put its socket in PULSE_RUNTIME_PATH.
bool PulseTestServer::start_pipewire(const std::vector<Sink>& sinks) {
    const fs::path config_home = fs::path(dir_) / "config";
    copy_wireplumber_config(config_home);
    // Entries without '=' are removed from the daemons' environment rather than set.
    const std::vector<std::string> settings{"XDG_RUNTIME_DIR=" + dir_ + "/runtime",
                                            "XDG_CONFIG_HOME=" + config_home.string(),
                                            "XDG_STATE_HOME=" + dir_ + "/state",
                                            "HOME=" + dir_ + "/home",
                                            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/no-bus",
                                            "PIPEWIRE_REMOTE",
                                            "PULSE_SERVER",
                                            "PULSE_RUNTIME_PATH",
                                            "PULSE_STATE_PATH",
                                            "PULSE_CLIENTCONFIG",
                                            "DISPLAY",
                                            "WAYLAND_DISPLAY"};
    const fs::path pipewire_socket = fs::path(dir_) / "runtime" / "pipewire-0";
    // WirePlumber and pipewire-pulse start only after PipeWire's socket exists, and the sinks are
    // loaded only once pipewire-pulse answers.
    if (!start_daemon_logged({"pipewire"}, settings, "pipewire.log") ||
        !wait_until("PipeWire's socket", [&] { return fs::exists(pipewire_socket); }) ||
        !start_daemon_logged({"wireplumber"}, settings, "wireplumber.log") ||
        !start_daemon_logged({"pipewire-pulse"}, settings, "pipewire-pulse.log") ||
        !wait_until("PipeWire's PulseAudio server to answer", [this] { return answers(); }))
        return false;
    for (const auto& sink : sinks) {
        std::vector<std::string> args{"load-module"};
        for (const auto& a : null_sink_args(sink)) args.push_back(a);
        // pactl prints the new module's index, so empty output means the load failed.
        if (pactl(args).empty()) {
            error_ = "loading the null sink " + sink.name + " failed";
            return false;
        }
    }
    return sinks.empty() || set_default_sink(sinks.front().name);
}

bool PulseTestServer::start_daemon_logged(const std::vector<std::string>& argv,
                                          const std::vector<std::string>& settings, const std::string& log_name) {
    // Moving the child into daemons_ keeps it alive; otherwise it would be ended when this scope
    // closes.
    ChildProcess daemon(argv, {.environment = settings, .log_path = dir_ + "/" + log_name});
    if (!daemon.started()) {
        error_ = "could not start " + argv.front();
        return false;
    }
    daemons_.push_back(std::move(daemon));
    return true;
}

// Polls every 50 ms for up to start_limit. A daemon found dead fails the wait at once instead of
// after the timeout; running() reaps a daemon that has ended.
bool PulseTestServer::wait_until(const std::string& what, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto& daemon : daemons_) {
            if (!daemon.running()) {
                error_ = "a server process ended while waiting for " + what;
                return false;
            }
        }
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "timed out waiting for " + what;
    return false;
}

bool PulseTestServer::answers() const {
    // Checking the socket file first avoids running pactl before the server could answer.
    return fs::exists(socket_) && !pactl({"info"}).empty();
}

bool PulseTestServer::lists_sinks(const std::vector<Sink>& sinks) const {
    const std::string listed = pactl({"list", "short", "sinks"});
    for (const auto& sink : sinks)
        if (listed.find("\t" + sink.name + "\t") == std::string::npos) return false;
    return true;
}

bool PulseTestServer::has_default_sink(const std::string& name) const {
    // Matching the whole line, newline included, keeps one sink name that is a prefix of another
    // from matching.
    return pactl({"info"}).find("Default Sink: " + name + "\n") != std::string::npos;
}

void PulseTestServer::stop() {
    // The PulseAudio server first, the graph it feeds last.
    for (auto daemon = daemons_.rbegin(); daemon != daemons_.rend(); ++daemon) daemon->stop();
    daemons_.clear();
}

void PulseTestServer::freeze() const {
    // Stops every daemon without ending it; thaw resumes them with SIGCONT.
    for (const auto& daemon : daemons_) daemon.signal(SIGSTOP);
}

void PulseTestServer::thaw() const {
    for (const auto& daemon : daemons_) daemon.signal(SIGCONT);
}

std::string PulseTestServer::pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    bool ok = false;
    std::string out = run_captured(argv, &ok);
    // An empty result stands for failure, so a command that succeeds with no output looks the same
    // as one that failed.
    return ok ? out : std::string{};
}

// PipeWire cannot name a new sink the default at once, and takes a new default a moment after
// pactl returns: the default is asked for until the server reports it.
bool PulseTestServer::set_default_sink(const std::string& name) {
    // set-default-sink is sent again on every attempt until info reports the sink as the default.
    return wait_until("the sink " + name + " to be the default", [&] {
        bool ok = false;
        run_captured({"pactl", "set-default-sink", name}, &ok);
        return ok && has_default_sink(name);
    });
}

// Returns the module index from pactl's output, or -1 if the load fails or the sink is not listed
// within start_limit (checked every 20 ms).
int PulseTestServer::add_null_sink(const Sink& sink) const {
    std::vector<std::string> args{"load-module"};
    for (const auto& a : null_sink_args(sink)) args.push_back(a);
    const std::string out = pactl(args);
    if (out.empty()) return -1;
    const auto deadline = std::chrono::steady_clock::now() + start_limit;
    while (!lists_sinks({sink})) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // atoi reads the leading digits of pactl's output, which hold the module index.
    return std::atoi(out.c_str());
}

std::string PulseTestServer::pipewire_runtime_dir() const {
    // Empty when the server is PulseAudio.
    return server_ == SoundServer::pipewire ? dir_ + "/runtime" : std::string{};
}

std::string PulseTestServer::log() const {
    std::string text = std::string(sound_server_name(server_)) + " test server";
    if (!error_.empty()) text += ": " + error_;
    text += "\n";
    for (const char* name : log_names) {
        const fs::path path = fs::path(dir_) / name;
        if (fs::exists(path)) text += "--- " + std::string(name) + "\n" + read_text(path);
    }
    return text;
}

// The description is quoted twice: once for the module's arguments, once for the property
// list, or a description with a blank is cut at the blank.
std::vector<std::string> PulseTestServer::null_sink_args(const Sink& sink) const {
    std::vector<std::string> args{"module-null-sink",
                                  "sink_name=" + sink.name,
                                  "rate=" + std::to_string(rate_),
                                  "channels=" + std::to_string(channels_),
                                  "format=float32le",
                                  "sink_properties=\"device.description='" + sink.description + "'\""};
    // Without a channel map, the module falls back to its own default for the given channel count.
    if (!channel_map_.empty()) args.push_back("channel_map=" + channel_map_);
    return args;
}

}  // namespace orvane::test
