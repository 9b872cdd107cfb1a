#pragma once

// Reading and replacing whole text files.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// The whole file as text. Fails with the system's message, when the path names no regular
// file (a folder, a FIFO, a device), or when the text is not valid UTF-8.
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

// Replaces the file at `path` by `contents` so that the old file survives any failure: the
// text goes to a new file in the same folder, is flushed to the disk and only then renamed
// over the old one. An old file keeps its permission bits, a new one is the user's alone (0600);
// when `path` is a link, the file it points to is the one replaced and the link stays. Fails
// with the system's message.
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view contents);

// Removes the temporary files that replace_file left in `folder` beside any of `file_names`
// when its process ended before the rename. Those of running processes are left alone.
void remove_abandoned_temporary_files(const std::filesystem::path& folder,
                                      std::span<const std::string_view> file_names);

}  // namespace orvane
