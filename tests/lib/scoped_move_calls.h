#pragma once

// Stand-ins for the system calls of move_without_replacing, to make a test's file system refuse
// what NFS and FUSE file systems refuse.

#include "lib/move_without_replacing.h"

#include <cerrno>

namespace orvane::testing {

// A call that fails with `error`.
template <int error>
int refuse(const char*, const char*) {
    errno = error;
    return -1;
}

// Puts `calls` in place of the system's until the end of the scope.
class ScopedMoveCalls {
public:
    explicit ScopedMoveCalls(NoReplaceMoveCalls calls) : saved_(no_replace_move_calls) { no_replace_move_calls = calls; }
    ScopedMoveCalls(const ScopedMoveCalls&) = delete;
    ScopedMoveCalls& operator=(const ScopedMoveCalls&) = delete;
    ~ScopedMoveCalls() { no_replace_move_calls = saved_; }

private:
    NoReplaceMoveCalls saved_;
};

// A file system that answers EINVAL to RENAME_NOREPLACE (as NFS does), and one that also has no
// hard links.
inline NoReplaceMoveCalls without_the_flag() { return {refuse<EINVAL>, no_replace_move_calls.link}; }
inline NoReplaceMoveCalls without_the_flag_or_links() { return {refuse<EINVAL>, refuse<EPERM>}; }

}  // namespace orvane::testing
