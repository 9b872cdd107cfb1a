/*
 * Reads process facts from Linux's /proc and the machine's id. A process's stat file is parsed
 * into its name, parent, start time and whether it has ended, and its exe link gives the
 * executable's path. snapshot_proc_processes lists the numeric entries of /proc, skips ended
 * processes, and names each one after its executable's file name, or after the stat name when the
 * link can't be read.
 */
#include "platform/sessions/proc_processes.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeletedMark = " (deleted)";

template <typename Number>
std::optional<Number> parse_decimal(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, trailing characters and values that overflow Number: "12a" gives
    // nullopt.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Plain reads, not a file stream: the stat file of a process that ends after the open fails
// to read ("No such process"), and libstdc++'s file streams throw on a failed read whatever
// their exception mask.
std::optional<std::string> read_small_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // Reads until end of file. An interrupted read is retried; any other error leaves got negative
    // and makes the result nullopt.
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    if (got < 0) return std::nullopt;
    return text;
}

std::string file_name_of(std::string_view path) {
    const auto slash = path.rfind('/');
    // "/usr/bin/foo" gives "foo"; a path without a slash is returned whole.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
    // The name may itself hold blanks and parentheses, so it runs from the first '(' to the last
    // ')'.
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;

    // After the name come the fields from the third on, separated by single blanks.
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(close + 1);
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // Indexes count from field 3, the first after the name, so state is 0, parent 1 and start time
    // 19; at least 20 fields are needed.
    constexpr std::size_t kStateField = 3 - 3;
    constexpr std::size_t kParentField = 4 - 3;
    constexpr std::size_t kStartTimeField = 22 - 3;
    if (fields.size() <= kStartTimeField) return std::nullopt;
    const auto parent = parse_decimal<std::uint32_t>(fields[kParentField]);
    const auto start_time = parse_decimal<std::uint64_t>(fields[kStartTimeField]);
    if (!parent || !start_time) return std::nullopt;
    // "Z" is a zombie and "X" a dead process.
    const bool ended = fields[kStateField] == "Z" || fields[kStateField] == "X";
    return ProcStat{std::string(text.substr(open + 1, close - open - 1)), *parent, *start_time, ended};
}

std::optional<std::string> proc_executable_path(std::uint32_t pid) {
    std::error_code error;
    std::string target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error);
    if (error || target.empty()) return std::nullopt;
    // The kernel appends " (deleted)" when the executable has been removed; it is stripped so the
    // path still ends in the file's name.
    if (target.ends_with(kDeletedMark)) target.resize(target.size() - kDeletedMark.size());
    return target;
}

std::optional<ProcStat> read_proc_stat(std::uint32_t pid) {
    const auto text = read_small_file(fs::path("/proc") / std::to_string(pid) / "stat");
    if (!text) return std::nullopt;
    return parse_proc_stat(*text);
}

ProcessInfo describe_proc_process(std::uint32_t pid, const ProcStat& stat) {
    const auto exe = proc_executable_path(pid);
    return ProcessInfo{exe ? file_name_of(*exe) : stat.name, stat.parent_id, stat.start_time};
}

ProcessSnapshot snapshot_proc_processes() {
    ProcessSnapshot snapshot;
    std::error_code error;
    // Any error in listing /proc ends the walk with what has been gathered so far; entries such as
    // "self" are not numbers and are skipped.
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const auto pid = parse_decimal<std::uint32_t>(it->path().filename().native());
        if (!pid) continue;
        // A process that has exited but is not yet reaped plays nothing any more: it is gone.
        if (const auto stat = read_proc_stat(*pid); stat && !stat->ended)
            snapshot.emplace(*pid, describe_proc_process(*pid, *stat));
    }
    return snapshot;
}

std::string local_machine_id() {
    // A missing file gives an empty id; trailing newlines and blanks are trimmed.
    auto text = read_small_file("/etc/machine-id").value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace orvane
