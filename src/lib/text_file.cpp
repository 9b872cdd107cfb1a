#include "lib/text_file.h"

#include "lib/json_text.h"
#include "lib/os_error.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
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
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::unexpected<std::string> last_os_error() { return std::unexpected(os_error_text(errno)); }

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new, empty file beside `path` that no other writer can have opened.
std::expected<std::pair<std::filesystem::path, int>, std::string> create_sibling(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    while (true) {
        std::filesystem::path candidate = path;
        candidate += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{candidate, fd};
        if (errno != EEXIST) return last_os_error();
    }
}

// Flushes the folder's entry for a renamed file; the rename itself has already happened, so a
// failure here changes nothing that could be reported usefully.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::expected<void, std::string> write_and_rename(const std::filesystem::path& temporary, FileDescriptor& file,
                                                  const std::filesystem::path& path, std::string_view contents) {
    struct stat old_file {};
    if (::stat(path.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
        ::fchmod(file.get(), old_file.st_mode & 07777);
    }
    if (!write_all(file.get(), contents)) return last_os_error();
    if (::fsync(file.get()) != 0) return last_os_error();
    if (file.close() != 0) return last_os_error();
    if (::rename(temporary.c_str(), path.c_str()) != 0) return last_os_error();
    sync_folder(path.parent_path());
    return {};
}

}  // namespace

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return last_os_error();
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    if (!is_valid_utf8(text)) return std::unexpected("the file is not valid UTF-8");
    return text;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& link_or_file, std::string_view contents) {
    std::error_code error;
    std::filesystem::path path = link_or_file;
    if (std::filesystem::is_symlink(link_or_file, error)) {
        path = std::filesystem::weakly_canonical(link_or_file, error);
        if (error) return std::unexpected(os_error_text(error.value()));
    }
    auto sibling = create_sibling(path);
    if (!sibling) return std::unexpected(sibling.error());
    const auto& [temporary, fd] = *sibling;
    FileDescriptor file(fd);
    auto result = write_and_rename(temporary, file, path, contents);
    if (!result) ::unlink(temporary.c_str());
    return result;
}

}  // namespace orvane
