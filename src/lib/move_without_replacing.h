#pragma once

// Giving a file a new name without ever replacing a file that already has that name.

#include <expected>
#include <filesystem>

namespace orvane {

// The system calls a move is made of. Tests put stand-ins here that refuse what some file
// systems refuse; the program never changes them.
struct NoReplaceMoveCalls {
    int (*rename_no_replace)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
};
extern NoReplaceMoveCalls no_replace_move_calls;

// Renames `from` to `to`, failing with EEXIST when something is at `to` already. Where the
// file system refuses RENAME_NOREPLACE (NFS and many FUSE file systems answer EINVAL), a new
// link and the removal of the old name do the same. On failure the file keeps its old name
// and the result is the error number.
std::expected<void, int> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvane
