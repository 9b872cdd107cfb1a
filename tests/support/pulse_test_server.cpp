#include "pulse_test_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

std::string make_temp_folder() {
    std::string pattern = (fs::temp_directory_path() / "orvane-pa-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Runs argv with output captured; returns the output, or nullopt-like empty on failure.
std::string run_captured(const std::vector<std::string>& argv, bool* ok) {
    // The argument list is made before the fork: the child of a threaded process may only
    // call async-signal-safe functions, and other threads may hold the allocator's lock.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fd[1], STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        close(pipe_fd[0]);
        close(pipe_fd[1]);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipe_fd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipe_fd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

}  // namespace

PulseTestServer::PulseTestServer(std::vector<Sink> sinks, unsigned rate, unsigned channels)
    : dir_(make_temp_folder()), rate_(rate), channels_(channels) {
    for (const char* sub : {"runtime", "state", "home"}) fs::create_directories(fs::path(dir_) / sub);
    std::ofstream(fs::path(dir_) / "client.conf") << "autospawn = no\n";

    const std::string socket = dir_ + "/native";
    std::ofstream cfg(fs::path(dir_) / "server.pa");
    cfg << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n";
    for (const auto& sink : sinks) {
        cfg << "load-module";
        for (const auto& a : null_sink_args(sink)) cfg << ' ' << a;
        cfg << "\n";
    }
    if (!sinks.empty()) cfg << "set-default-sink " << sinks.front().name << "\n";
    cfg.close();

    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (dir_ + "/runtime").c_str(), 1);
    setenv("PULSE_STATE_PATH", (dir_ + "/state").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (dir_ + "/client.conf").c_str(), 1);

    const std::string file_arg = "--file=" + dir_ + "/server.pa";
    const std::string log_arg = "--log-target=file:" + dir_ + "/pa.log";
    pid_ = fork();
    if (pid_ == 0) {
        execlp("pulseaudio", "pulseaudio", "-n", file_arg.c_str(), "--daemonize=no",
               "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit=yes", "--realtime=no",
               "--high-priority=no", log_arg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        bool ok = false;
        if (fs::exists(socket)) {
            run_captured({"pactl", "info"}, &ok);
            if (ok) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

PulseTestServer::~PulseTestServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string PulseTestServer::pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    bool ok = false;
    std::string out = run_captured(argv, &ok);
    return ok ? out : std::string{};
}

int PulseTestServer::add_null_sink(const Sink& sink) const {
    std::vector<std::string> args{"load-module"};
    for (const auto& a : null_sink_args(sink)) args.push_back(a);
    const std::string out = pactl(args);
    return out.empty() ? -1 : std::atoi(out.c_str());
}

std::string PulseTestServer::log() const {
    std::ifstream in(fs::path(dir_) / "pa.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> PulseTestServer::null_sink_args(const Sink& sink) const {
    return {"module-null-sink",
            "sink_name=" + sink.name,
            "rate=" + std::to_string(rate_),
            "channels=" + std::to_string(channels_),
            "format=float32le",
            "sink_properties=\"device.description='" + sink.description + "'\""};
}

}  // namespace orvane::test
