/*
 * Starts a program detached through posix_spawn. SpawnSettings initialises the spawn attributes
 * and file actions on construction and destroys them on scope exit. prepare fills them in, and
 * start_detached hands them to posix_spawn, turning any error number into the system's message.
 */
#include "platform/update/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <system_error>

extern char** environ;

namespace orvane::platform::update {

namespace {

class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // 0 or the error number of the first step that failed.
    int prepare(const std::string& working_folder) {
        // The empty mask unblocks every signal in the child, and the full default set resets each
        // handled signal to its default action.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // SETSID gives the child a session of its own, apart from this program's terminal and
        // process group.
        const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (const int error = posix_spawnattr_setflags(&attributes_, flags)) return error;
        if (const int error = posix_spawnattr_setsigmask(&attributes_, &none)) return error;
        if (const int error = posix_spawnattr_setsigdefault(&attributes_, &all)) return error;
        // Standard input is opened read-only and output and error write-only, all on /dev/null.
        for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            const int access = descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY;
            if (const int error = posix_spawn_file_actions_addopen(&actions_, descriptor, "/dev/null", access, 0)) {
                return error;
            }
        }
        // Every other inherited descriptor, from 3 upward, is closed. The folder change comes
        // last, so a relative folder is taken from this process's current one.
        if (const int error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) return error;
        return posix_spawn_file_actions_addchdir_np(&actions_, working_folder.c_str());
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

}  // namespace

std::expected<void, std::string> start_detached(const std::string& executable, const std::string& working_folder) {
    SpawnSettings settings;
    if (const int error = settings.prepare(working_folder)) return std::unexpected(std::system_category().message(error));
    std::string program = executable;
    // argv needs mutable char*, hence the copy of the path as argv[0].
    char* arguments[] = {program.data(), nullptr};
    pid_t child = 0;
    if (const int error = posix_spawn(&child, program.c_str(), settings.actions(), settings.attributes(), arguments, environ)) {
        return std::unexpected(std::system_category().message(error));
    }
    return {};
}

}  // namespace orvane::platform::update
