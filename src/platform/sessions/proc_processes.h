#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sessions/session_backend.h"

namespace orvane {

// What /proc/PID/stat says about a process.
struct ProcStat {
    std::string name;  // the short name, from the first "(" to the last ")"
    std::uint32_t parent_id = 0;
    std::uint64_t start_time = 0;  // field 22
    bool ended = false;            // a zombie (state Z or X): it has exited, unreaped
};

// Parses the text of /proc/PID/stat. The name may hold blanks and parentheses of its own.
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// The target of /proc/PID/exe without the kernel's " (deleted)" mark, or nothing when it
// cannot be read (process gone, or not ours to look at).
std::optional<std::string> proc_executable_path(std::uint32_t pid);

// /proc/PID/stat of one process, or nothing when it is gone or unreadable.
std::optional<ProcStat> read_proc_stat(std::uint32_t pid);

// The snapshot entry of a process whose stat has been read: the executable's file name when
// /proc/PID/exe can be read, else the short name.
ProcessInfo describe_proc_process(std::uint32_t pid, const ProcStat& stat);

// Every process listed in /proc; empty when /proc cannot be read.
ProcessSnapshot snapshot_proc_processes();

// The contents of /etc/machine-id without its line break, or an empty text.
std::string local_machine_id();

}  // namespace orvane
