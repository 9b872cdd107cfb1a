#pragma once
// A folder of the temporary directory that only this user can enter (mode 0700), for an
// update package and its unpacked files. It is removed with everything in it when the object
// goes away, unless it was kept for an installer that now runs from it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace orvane::platform::update {

class PrivateFolder {
public:
    // A new folder under $TMPDIR (or /tmp), or "failed to create temporary directory".
    static std::expected<PrivateFolder, std::string> create();

    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&&) = delete;
    PrivateFolder(const PrivateFolder&) = delete;
    ~PrivateFolder();

    const std::string& path() const { return path_; }

    // Writes a new file at `relative_path` (made only of plain names: the caller checks) with
    // `mode`, creating the folders on the way (mode 0700). An existing file, or a link on the
    // way, is refused. The file gets its mode only once it is complete.
    std::expected<std::string, std::string> write_file(std::string_view relative_path,
                                                       std::span<const std::uint8_t> bytes, mode_t mode) const;

    // The folder stays after this object has gone.
    void keep() { kept_ = true; }

private:
    explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
    bool kept_ = false;
};

}  // namespace orvane::platform::update
