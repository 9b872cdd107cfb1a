/*
 * Moves a file without overwriting. The atomic no-replace rename is tried first. Only when the
 * file system refuses the flag does a link followed by an unlink stand in for it.
 */
#include "lib/move_without_replacing.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

int system_rename_no_replace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// What file systems (and kernels) answer when they do not know the flag.
bool flag_refused(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

NoReplaceMoveCalls no_replace_move_calls{system_rename_no_replace, ::link};

std::expected<void, int> move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (no_replace_move_calls.rename_no_replace(from.c_str(), to.c_str()) == 0) return {};
    // EEXIST and other errors are returned as they are; only a refused flag falls back to linking.
    if (!flag_refused(errno)) return std::unexpected(errno);
    if (no_replace_move_calls.link(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return std::unexpected(error);
    }
    return {};
}

}  // namespace orvane
