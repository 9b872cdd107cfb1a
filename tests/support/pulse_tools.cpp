#include "pulse_tools.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

// The child only calls async-signal-safe functions: the test process runs other threads
// (PulseAudio main loops among them) that may hold the allocator's lock at the fork.
ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ != 0) return;
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
    }
    execvp(args[0], args.data());
    _exit(127);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::wait() {
    if (pid_ <= 0) return false;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void write_f32_file(const std::string& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

std::vector<float> read_f32_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto bytes = static_cast<std::size_t>(in.tellg());
    std::vector<float> samples(bytes / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

namespace {

std::vector<std::string> raw_f32_args(const char* tool, const std::string& device, const std::string& path,
                                      unsigned channels, unsigned rate, unsigned latency_ms) {
    return {tool,
            "--device=" + device,
            "--format=float32le",
            "--channels=" + std::to_string(channels),
            "--rate=" + std::to_string(rate),
            "--raw",
            "--latency-msec=" + std::to_string(latency_ms),
            path};
}

}  // namespace

ChildProcess play_f32_file(const std::string& sink, const std::string& path, unsigned channels, unsigned rate) {
    return ChildProcess(raw_f32_args("pacat", sink, path, channels, rate, 100));
}

ChildProcess record_sink_monitor(const std::string& sink, const std::string& path, unsigned channels, unsigned rate) {
    return ChildProcess(raw_f32_args("parec", sink + ".monitor", path, channels, rate, 10));
}

}  // namespace orvane::test
