#pragma once

// The debug log: a small file in the temporary folder that receives a header at every start and
// a report of every fatal error. Everything else goes to standard error only.
//
// Entry: "[2026-03-07 09:05:02] message" and a line break, written by a single write call. The file is
// created readable by its owner only, is never opened through a link, and must be a regular
// file of this user; a file above 5 MiB is emptied at start down to one rotation line.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr std::uintmax_t debug_log_rotation_size = 5'242'880;
inline constexpr std::string_view debug_log_rotation_line = "[log rotated - previous file exceeded 5 MB]\n";

// In the user's temporary folder: $TMPDIR when it names an absolute folder, else
// $XDG_RUNTIME_DIR when it names a folder of this user that no one else may write into, else
// /tmp. The name is "orvane_debug.log" in a folder of this user's alone, and carries the user
// id ("orvane_debug-1000.log") in one that others may write into, so that a file another user
// left there (which the log refuses) never takes this user's log.
std::filesystem::path debug_log_path();

class DebugLog {
public:
    // Opens the file for appending, creating it (mode 0600) when missing; a file larger than
    // debug_log_rotation_size is first replaced by the rotation line. Fails with the system's
    // message, also when the path is a link, not a regular file, or owned by another user.
    static std::expected<DebugLog, std::string> open(const std::filesystem::path& path);

    DebugLog(DebugLog&& other) noexcept;
    DebugLog& operator=(DebugLog&&) = delete;
    ~DebugLog();

    // Writes one entry with the local date and time of this call. The message is written as
    // it is (the program's own texts may span lines): escape text from outside first. Write
    // errors are ignored. Any thread.
    void append(std::string_view message);

private:
    explicit DebugLog(int fd) : fd_(fd) {}

    int fd_;
    std::mutex mutex_;
};

// Opens the process's log at debug_log_path() (once; a later call keeps the first file), writes
// the start header and "[ORVANE] Log file: {}" on standard error, and installs a fatal-error
// handler that puts a "[PANIC] " entry into the log before passing the report on to the
// handler it replaced. When the file cannot be opened it writes
// "[ORVANE log] Could not open log file {}: {}" to standard error and leaves the log closed.
void init_debug_log();

// One entry in the process's log; does nothing while the log is closed. Any thread.
void append_log_line(std::string_view message);

}  // namespace orvane
