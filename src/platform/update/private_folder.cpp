/*
 * Makes a folder under the temporary directory that only this user can enter, writes new files
 * into it, and removes it with its contents when the object is destroyed. `create` picks the root
 * from an absolute `TMPDIR` or falls back to "/tmp", then lets `mkdtemp` pick a unique name.
 * `write_file` builds any missing subfolders through `make_folders`, creates the file exclusively,
 * fills it with `write_all`, and only then applies the requested mode. The move constructor marks
 * the source as kept, so only one object ever deletes the folder.
 */
#include "platform/update/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace orvane::platform::update {

namespace {

std::string temporary_root() {
    const char* tmpdir = std::getenv("TMPDIR");
    // A relative or empty `TMPDIR` is ignored, so the folder's path is always absolute.
    if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
    return "/tmp";
}

std::string system_error_text(const char* what) { return std::string(what) + ": " + std::system_category().message(errno); }

// Creates every folder of `relative_folder` below `root` that is missing; a part that is
// anything but a folder (a link among them) fails.
bool make_folders(const std::string& root, std::string_view relative_folder) {
    std::string path = root;
    std::size_t start = 0;
    while (start < relative_folder.size()) {
        const std::size_t end = relative_folder.find('/', start);
        const std::size_t stop = end == std::string_view::npos ? relative_folder.size() : end;
        path += "/";
        path += relative_folder.substr(start, stop - start);
        // `EEXIST` is tolerated so that an existing subfolder is reused; the `lstat` below still
        // refuses it unless it is a real folder, because `lstat` does not follow links.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        // For "a/b": the first pass makes "root/a" and stops at index 1; the second makes
        // "root/a/b" with stop 3; start becomes 4 and the loop ends.
        start = stop + 1;
    }
    return true;
}

bool write_all(int descriptor, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        // An interrupted write is retried; a zero-byte write counts as failure so the loop cannot
        // spin forever.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        // A partial write shortens the span, and the rest is written on the next pass.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::expected<PrivateFolder, std::string> PrivateFolder::create() {
    std::string pattern = temporary_root() + "/orvane-update-XXXXXX";
    // `mkdtemp` replaces the X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return std::unexpected("failed to create temporary directory");
    return PrivateFolder(std::string(buffer.data()));
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::move(other.path_)), kept_(other.kept_) {
    other.kept_ = true;  // the moved-from object removes nothing
}

PrivateFolder::~PrivateFolder() {
    // A moved-from object has `kept_` set, so it removes nothing.
    if (kept_ || path_.empty()) return;
    std::error_code ignored;
    // Errors are swallowed because a destructor cannot report them.
    std::filesystem::remove_all(path_, ignored);
}

std::expected<std::string, std::string> PrivateFolder::write_file(std::string_view relative_path,
                                                                  std::span<const std::uint8_t> bytes,
                                                                  mode_t mode) const {
    const std::size_t last_slash = relative_path.rfind('/');
    // Only the part before the last slash is treated as folders; a plain name is written directly
    // in the root.
    if (last_slash != std::string_view::npos && !make_folders(path_, relative_path.substr(0, last_slash))) {
        return std::unexpected(system_error_text("failed to create a folder for the update"));
    }
    const std::string path = path_ + "/" + std::string(relative_path);
    // `O_EXCL` refuses an existing file and `O_NOFOLLOW` refuses a link at the final name. The
    // mode 0600 keeps the file private until `fchmod` applies the requested mode.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return std::unexpected(system_error_text("failed to write the update"));
    const bool complete = write_all(descriptor, bytes) && ::fchmod(descriptor, mode) == 0;
    // The error text is captured before `close`, which could change `errno`.
    const std::string failure = complete ? std::string() : system_error_text("failed to write the update");
    // A failed close is reported only when the write itself succeeded; otherwise the earlier error
    // is kept.
    if (::close(descriptor) != 0 && complete) return std::unexpected(system_error_text("failed to write the update"));
    if (!complete) return std::unexpected(failure);
    return path;
}

}  // namespace orvane::platform::update
