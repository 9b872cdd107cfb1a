/*
 * Starts test helper programs with fork and execvpe and ends them. ChildProcess runs a program in
 * the background, with its input from /dev/null and its output optionally appended to a log;
 * run_captured runs a program to its end and collects its standard output through a pipe.
 * PreparedCommand builds every argument and environment string before the fork, so the child only
 * duplicates descriptors and execs. pid_ is -1 when there is no child or it has already been
 * reaped, and each method that reaps sets it back to -1 so that later calls do nothing.
 */
#include "child_process.h"

#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The environment that changed_environment copies and edits.
extern char** environ;

namespace orvane::test {
namespace {

// The child of a threaded process may only call async-signal-safe functions until it execs:
// another thread may hold the allocator's lock at the fork. So everything it needs (arguments,
// environment, open files) is made before the fork, and the child only duplicates descriptors
// and calls execvpe.
class PreparedCommand {
public:
    // The pointer vectors point into args_ and environment_, so those two must be complete before
    // the pointers are taken and must not change afterwards.
    PreparedCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
        : args_(argv), environment_(changed_environment(environment)) {
        arg_pointers_ = pointers(args_);
        env_pointers_ = pointers(environment_);
    }

    [[noreturn]] void exec() const {
        // Returns only on failure. The child then leaves with 127 through _exit, so it does not
        // run the parent's exit handlers or flush its stdio buffers.
        execvpe(arg_pointers_[0], arg_pointers_.data(), env_pointers_.data());
        _exit(127);
    }

private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (auto& text : texts) result.push_back(text.data());
        // exec needs a null pointer to end each list.
        result.push_back(nullptr);
        return result;
    }

    // Returns the whole text when there is no '=', which is how a bare NAME matches the entry it
    // removes.
    static std::string name_of(const std::string& setting) { return setting.substr(0, setting.find('=')); }

    // Example: the change "HOME=/t" drops the inherited HOME and appends "HOME=/t", while the
    // change "DISPLAY" drops DISPLAY and appends nothing.
    static std::vector<std::string> changed_environment(const std::vector<std::string>& changes) {
        std::vector<std::string> result;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            bool changed = false;
            for (const auto& change : changes) changed = changed || name_of(change) == name_of(text);
            if (!changed) result.push_back(text);
        }
        for (const auto& change : changes)
            if (change.find('=') != std::string::npos) result.push_back(change);
        return result;
    }

    std::vector<std::string> args_;
    std::vector<std::string> environment_;
    std::vector<char*> arg_pointers_;
    std::vector<char*> env_pointers_;
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    const PreparedCommand command(argv, options.environment);
    // Both descriptors are close-on-exec, so after exec only the copies made by dup2 survive in
    // the child. A log that fails to open leaves the child's output where the test's own output
    // goes.
    const int input_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log_fd =
        options.log_path ? open(options.log_path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    // Recorded before the fork so the child can tell whether its parent has already died.
    const pid_t parent = getpid();
    // If fork fails, pid_ is -1 and started() reports false.
    pid_ = fork();
    if (pid_ == 0) {
        // The child receives SIGTERM when the thread that forked it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);  // the parent ended before the line above
        if (input_fd >= 0) dup2(input_fd, STDIN_FILENO);
        if (log_fd >= 0) {
            dup2(log_fd, STDOUT_FILENO);
            dup2(log_fd, STDERR_FILENO);
        }
        command.exec();
    }
    // The parent closes its copies; the child keeps its own through dup2.
    if (input_fd >= 0) close(input_fd);
    if (log_fd >= 0) close(log_fd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) {
    // Clearing the source means its destructor does not end the process that was moved out of it.
    // This is what lets daemons_ hold moved-in children.
    other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // A zero result means the child is still running. Any other result means it was reaped (or
    // waitpid failed), and its status is not kept.
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
}

bool ChildProcess::wait() {
    if (pid_ <= 0) return false;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // Returns false for a non-zero exit and also for death by a signal.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    end_process(pid_);
    pid_ = -1;
}

void ChildProcess::signal(int signal_number) const {
    // Neither reaps the process nor changes pid_.
    if (pid_ > 0) ::kill(pid_, signal_number);
}

void end_process(pid_t pid) {
    // Polls every 10 ms for up to kEndGrace. After that it sends SIGKILL and waits without
    // WNOHANG, so the process is reaped in both cases.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string run_captured(const std::vector<std::string>& argv, bool* ok) {
    const PreparedCommand command(argv, {});
    *ok = false;
    int pipe_fd[2];
    // Close-on-exec keeps the pipe's original write end out of the program; only the stdout copy
    // made by dup2 remains in it.
    if (pipe2(pipe_fd, O_CLOEXEC) != 0) return {};
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_fd[1], STDOUT_FILENO);
        if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        command.exec();
    }
    // The write end must be closed here, or read below would never see end of file.
    close(pipe_fd[1]);
    if (null_fd >= 0) close(null_fd);
    if (child < 0) {
        close(pipe_fd[0]);
        return {};
    }
    // Reads until every holder of the write end has closed it, which usually means the program has
    // ended.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipe_fd[0]);
    int status = 0;
    // *ok stays false on every early return; only an exit with status 0 sets it true.
    waitpid(child, &status, 0);
    *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

}  // namespace orvane::test
