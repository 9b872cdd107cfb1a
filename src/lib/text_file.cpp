/*
 * Reads whole files as UTF-8 text, and replaces them by writing a fresh sibling file, flushing it
 * and renaming it over the original. replace_file resolves a link and gets a uniquely named
 * temporary from create_sibling. It then passes the temporary to write_and_rename and unlinks it
 * if any step fails. The temporary's name carries the writing process's id, which lets
 * remove_abandoned_temporary_files tell leftovers of ended processes from files still being
 * written. FileDescriptor owns each descriptor, so early returns close it.
 */
#include "lib/text_file.h"

#include "shared/json_text.h"
#include "lib/os_error.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    // A negative fd, as a failed open gives, is held but never closed.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, so that a failure of the close itself can be reported.
    int close() {
        const int result = ::close(fd_);
        // Set to -1 so the destructor does not close the same number again, which by then may
        // belong to another open file.
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// A temporary file is named after its file: "<name>.tmp-<process id>-<number>".
constexpr std::string_view temporary_marker = ".tmp-";

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in the name of a temporary file of `file_name`, when it is one.
std::optional<pid_t> temporary_file_owner(std::string_view entry, std::string_view file_name) {
    // Both the name and the marker must follow exactly, so neither presets.json.broken-... nor
    // settings.json.tmp-... counts as a temporary of presets.json.
    if (!entry.starts_with(file_name) || !entry.substr(file_name.size()).starts_with(temporary_marker)) {
        return std::nullopt;
    }
    const std::string_view rest = entry.substr(file_name.size() + temporary_marker.size());
    const std::size_t dash = rest.find('-');
    // presets.json.tmp-4312-7 leaves rest 4312-7, with the dash at 4 and both parts digits;
    // presets.json.tmp-4312- fails because its empty counter is not all digits.
    if (dash == std::string_view::npos || !all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1))) {
        return std::nullopt;
    }
    pid_t pid = 0;
    // Only the part before the dash is parsed; a number too large for pid_t gives an error and no
    // owner.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (error != std::errc() || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 only checks: ESRCH means no such process, while EPERM means the process exists under
// another user and so counts as running.
bool process_has_ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::unexpected<std::string> last_os_error() { return std::unexpected(os_error_text(errno)); }

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            // An interrupted write is retried; a short write drops what was written and loops for
            // the rest.
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new, empty file beside `path` that no other writer can have opened.
std::expected<std::pair<std::filesystem::path, int>, std::string> create_sibling(const std::filesystem::path& path) {
    // One counter for the whole process, so two saves never try the same name, even from different
    // threads.
    static std::atomic<unsigned> counter{0};
    while (true) {
        std::filesystem::path candidate = path;
        // For settings.json this gives settings.json.tmp-4312-0, then -1, and so on.
        candidate += std::string(temporary_marker) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL makes the open fail on any existing name, so nothing already there is reused;
        // EEXIST just moves on to the next number.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return std::pair{candidate, fd};
        if (errno != EEXIST) return last_os_error();
    }
}

// Flushes the folder's entry for a renamed file; the rename itself has already happened, so a
// failure here changes nothing that could be reported usefully.
void sync_folder(const std::filesystem::path& folder) {
    // An empty parent, as a bare file name gives, means the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::expected<void, std::string> write_and_rename(const std::filesystem::path& temporary, FileDescriptor& file,
                                                  const std::filesystem::path& path, std::string_view contents) {
    struct stat old_file {};
    // Only a regular old file lends its mode; otherwise the temporary keeps the 0600 it was
    // created with.
    if (::stat(path.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
        ::fchmod(file.get(), old_file.st_mode & 07777);
    }
    if (!write_all(file.get(), contents)) return last_os_error();
    // Flushed before the rename so the name never points at a file whose data has not reached the
    // disk.
    if (::fsync(file.get()) != 0) return last_os_error();
    // Closed explicitly so a close error is caught before the file is renamed into place.
    if (file.close() != 0) return last_os_error();
    // rename replaces the old file in one step, which works because the temporary is in the same
    // folder and so on the same file system.
    if (::rename(temporary.c_str(), path.c_str()) != 0) return last_os_error();
    sync_folder(path.parent_path());
    return {};
}

}  // namespace

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
    // Without O_NONBLOCK the open would wait for a writer when a FIFO sits at the path.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return last_os_error();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return last_os_error();
    // Judged on the opened descriptor, so the object actually opened is checked; a folder or
    // device fails here before any read.
    if (!S_ISREG(info.st_mode)) return std::unexpected("not a regular file");
    std::string text;
    char buffer[65536];
    while (true) {
        // Reads 64 KiB at a time until read returns 0 at the end; interrupted reads are retried.
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    // Checked once on the whole text, so a character split across two reads is judged whole.
    if (!is_valid_utf8(text)) return std::unexpected("the file is not valid UTF-8");
    return text;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& link_or_file, std::string_view contents) {
    std::error_code error;
    std::filesystem::path path = link_or_file;
    // An error from is_symlink leaves the path as given.
    if (std::filesystem::is_symlink(link_or_file, error)) {
        // weakly_canonical follows the link, so the temporary is made beside the target and the
        // rename replaces the target while the link stays.
        path = std::filesystem::weakly_canonical(link_or_file, error);
        if (error) return std::unexpected(os_error_text(error.value()));
    }
    auto sibling = create_sibling(path);
    if (!sibling) return std::unexpected(sibling.error());
    const auto& [temporary, fd] = *sibling;
    FileDescriptor file(fd);
    auto result = write_and_rename(temporary, file, path, contents);
    // The temporary is removed after any failure, including a failed rename.
    if (!result) ::unlink(temporary.c_str());
    return result;
}

void remove_abandoned_temporary_files(const std::filesystem::path& folder,
                                      std::span<const std::string_view> file_names) {
    std::error_code error;
    // An error opening or advancing the listing simply ends the sweep.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string entry = entries->path().filename().string();
        for (const std::string_view file_name : file_names) {
            const auto owner = temporary_file_owner(entry, file_name);
            // Skips names that are not temporaries, those of this process, and those whose owner
            // still runs.
            if (!owner || *owner == ::getpid() || !process_has_ended(*owner)) continue;
            std::error_code kind_error;
            // symlink_status does not follow links, so only a regular file is removed; a link or
            // folder with such a name stays, as does an entry whose status fails.
            if (entries->symlink_status(kind_error).type() == std::filesystem::file_type::regular) {
                ::unlink(entries->path().c_str());
            }
        }
    }
}

}  // namespace orvane
