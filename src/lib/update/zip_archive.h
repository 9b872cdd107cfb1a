#pragma once
// Reading a zip archive held in memory: its stored and deflated files, checked against their
// CRC-32. Encrypted entries, ZIP64 archives and other methods are refused.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace orvane::update {

struct ZipFile {
    // The entry's name as the archive gives it, '/' between its parts.
    std::string name;
    std::vector<std::uint8_t> data;
    bool is_link = false;  // a symbolic link (its data is the target): never written out
};

// Every entry that is not a folder, in the order of the central directory. The total
// unpacked size is limited to `max_total_bytes`.
std::expected<std::vector<ZipFile>, std::string> read_zip(std::span<const std::uint8_t> archive,
                                                          std::uint64_t max_total_bytes);

// True when `name` is a relative path of plain names: not empty, no leading '/', no part that
// is empty, "." or "..", and no backslash or NUL.
bool is_safe_entry_name(const std::string& name);

}  // namespace orvane::update
