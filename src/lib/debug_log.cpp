#include "lib/debug_log.h"

#include "shared/diagnostics.h"
#include "shared/fatal_error.h"
#include "lib/local_time.h"
#include "lib/os_error.h"
#include "lib/version.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Opening without O_NONBLOCK could hang on a FIFO planted at the path.
std::expected<int, std::string> open_own_regular_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        problem = os_error_text(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
    } else if (info.st_uid != ::geteuid()) {
        problem = "the file belongs to another user";
    } else if (info.st_nlink > 1) {
        // Another name for the same file may be anyone's file: a link planted at the path.
        problem = "the file has more than one link";
    }
    if (!problem.empty()) {
        ::close(fd);
        return std::unexpected(problem);
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    if ((info.st_mode & 07777) != 0600) ::fchmod(fd, 0600);
    if (static_cast<std::uintmax_t>(info.st_size) > debug_log_rotation_size && ::ftruncate(fd, 0) == 0) {
        write_all(fd, debug_log_rotation_line);
    }
    return fd;
}

// A folder that belongs to this user and that no one else may write into: no other user can
// have put a file of theirs there first.
bool only_this_user_writes_into(const std::filesystem::path& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::filesystem::path> absolute_path_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// The user's temporary folder: $TMPDIR, else the session's own $XDG_RUNTIME_DIR, else /tmp.
std::filesystem::path temporary_folder() {
    if (auto tmpdir = absolute_path_from("TMPDIR")) return *tmpdir;
    if (auto runtime = absolute_path_from("XDG_RUNTIME_DIR"); runtime && only_this_user_writes_into(*runtime)) {
        return *runtime;
    }
    return "/tmp";
}

// The process's log: set once by init_debug_log, never replaced, never closed.
std::atomic<DebugLog*> process_log{nullptr};

// The handler that was installed before the log's own.
std::atomic<FatalErrorHandler> previous_fatal_error_handler{nullptr};

void debug_failure_hook(std::string_view report) {
    append_log_line("[PANIC] " + std::string(report));
    // Null only in the instant between installing this hook and storing the previous one.
    const FatalErrorHandler previous = previous_fatal_error_handler.load();
    (previous != nullptr ? previous : report_to_standard_error)(report);
}

}  // namespace

std::filesystem::path debug_log_path() {
    const std::filesystem::path folder = temporary_folder();
    if (only_this_user_writes_into(folder)) return folder / "orvane_debug.log";
    return folder / ("orvane_debug-" + std::to_string(::geteuid()) + ".log");
}

std::expected<DebugLog, std::string> DebugLog::open(const std::filesystem::path& path) {
    auto fd = open_own_regular_file(path);
    if (!fd) return std::unexpected(fd.error());
    return DebugLog(*fd);
}

DebugLog::DebugLog(DebugLog&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DebugLog::~DebugLog() {
    if (fd_ >= 0) ::close(fd_);
}

void DebugLog::append(std::string_view message) {
    // The entry is formed before the lock is taken: nothing done under the lock can fail, so a
    // fatal error can never reach the log's handler while its own thread holds the lock.
    std::string entry(1, '[');
    entry += local_time_text(date_time_format);
    entry += "] ";
    entry += message;
    entry += '\n';
    const std::lock_guard lock(mutex_);
    write_all(fd_, entry);
}

void init_debug_log() {
    const std::filesystem::path path = debug_log_path();
    auto opened = DebugLog::open(path);
    if (!opened) {
        print_diagnostic("[ORVANE log] Could not open log file " + escape_control_characters(path.string()) + ": " +
                         opened.error());
        return;
    }
    auto* log = new DebugLog(std::move(*opened));
    DebugLog* expected = nullptr;
    const bool first = process_log.compare_exchange_strong(expected, log);
    if (!first) delete log;

    append_log_line("\n========== ORVANE " + std::string(program_version) + " — " +
                    local_time_text(date_time_format) + " ==========");
    print_diagnostic("[ORVANE] Log file: " + escape_control_characters(path.string()));
    if (first) {
        install_terminate_handler();
        previous_fatal_error_handler.store(set_fatal_error_handler(debug_failure_hook));
    }
}

void append_log_line(std::string_view message) {
    if (DebugLog* log = process_log.load()) log->append(message);
}

}  // namespace orvane
