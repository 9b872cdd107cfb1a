/*
 * Starts, watches and stops child processes for the test servers, and runs short commands to
 * capture what they print. start_daemon builds the argument and environment arrays before fork, so
 * the child only calls prctl, open, dup2 and exec. stop_daemon sends SIGTERM, then SIGKILL after a
 * grace period, and reaps the child. run_captured reads a command's standard output through a pipe
 * until it closes and reports whether the command exited with status 0.
 */
#include "sound_daemons.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::test {
namespace {

// The pointers point into `texts`, which must outlive them and stay unresized; the final null ends
// the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// The text before the first '='; the whole text when it has none.
std::string setting_name(const std::string& setting) {
    return setting.substr(0, setting.find('='));
}

// Copies the current environment without any variable that a setting names, then appends the
// settings that contain '='. So "PULSE_SERVER" alone removes that variable, and "PULSE_SERVER=x"
// replaces it.
std::vector<std::string> changed_environment(const std::vector<std::string>& settings) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& setting : settings) replaced = replaced || setting_name(setting) == setting_name(text);
        if (!replaced) result.push_back(text);
    }
    for (const auto& setting : settings)
        if (setting.find('=') != std::string::npos) result.push_back(setting);
    return result;
}

}  // namespace

// Everything the child needs is made before the fork: the child of a threaded process may only
// call async-signal-safe functions, and other threads may hold the allocator's lock.
pid_t start_daemon(const std::vector<std::string>& argv, const std::vector<std::string>& settings,
                   const std::string& log_path) {
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = changed_environment(settings);
    const std::vector<char*> arg_pointers = pointers(args);
    const std::vector<char*> env_pointers = pointers(environment);
    // O_CLOEXEC closes this descriptor at exec; the copies that dup2 makes on stdout and stderr do
    // not carry the flag, so they survive.
    const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child gets SIGTERM when the parent dies; checking the parent afterwards covers a
        // parent that died before prctl took effect.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
        if (log_fd >= 0) {
            dup2(log_fd, STDOUT_FILENO);
            dup2(log_fd, STDERR_FILENO);
        }
        // execvpe searches PATH and passes the built environment; if exec fails, the child exits
        // with 127.
        execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
    if (log_fd >= 0) close(log_fd);
    // A failed fork returns -1, which daemon_running and stop_daemon treat as no process.
    return pid;
}

bool daemon_running(pid_t pid) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs; once it has exited, this call reaps
    // it, and later calls fail and also give false.
    return pid > 0 && waitpid(pid, &status, WNOHANG) == 0;
}

void stop_daemon(pid_t pid, int grace_ms) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    // Polls every 20 ms; any non-zero return, the reaped pid or an error, ends the wait.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string run_captured(const std::vector<std::string>& argv, bool* ok) {
    std::vector<std::string> args = argv;
    const std::vector<char*> arg_pointers = pointers(args);
    *ok = false;
    int pipe_fd[2];
    if (pipe2(pipe_fd, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child < 0) {
        close(pipe_fd[0]);
        close(pipe_fd[1]);
        return {};
    }
    if (child == 0) {
        // Only stdout goes into the pipe; stderr is discarded.
        dup2(pipe_fd[1], STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        execvp(arg_pointers[0], arg_pointers.data());
        _exit(127);
    }
    // The parent closes its write end so that read sees end of file once the child's copy closes.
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

}  // namespace orvane::test
