#pragma once

// Finding audio files under dropped paths: folders are listed depth first, their entries in
// byte order of their names, and every entry whose name ends in an audio extension is taken.
// No file is opened. A scan is bounded so that a dropped home folder cannot hold the window
// for long: it reads at most kScanEntryLimit folder entries and enters folders at most
// kScanDepthLimit levels below the dropped one. Symbolic links are never entered, so a scan
// cannot loop; a link whose own name ends in an audio extension is taken like a file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

inline constexpr std::size_t kScanEntryLimit = 10'000;
inline constexpr int kScanDepthLimit = 16;

// What one scan (one add_to_queue) has left, and where it stopped early.
struct ScanBudget {
    std::size_t entries_left = kScanEntryLimit;
    bool entry_limit_reached = false;
    std::optional<std::string> first_folder_too_deep;  // the first folder left unlisted
};

// Appends the audio files found at `path` to `found`: the path itself when it is no folder
// (or cannot be listed) and `is_audio_file` accepts it, else what the folder holds.
void collect_audio_files(const std::string& path, std::vector<std::string>& found, ScanBudget& budget);

// Whether the path ends in .wav, .mp3, .flac, .aac or .m4a, in any letter case; never for a
// path with a NUL inside.
bool is_audio_file(std::string_view path);

// Folder entries sort by their names' UTF-8 bytes: "A" < "B" < "a", "10" < "9", "a" < "ab".
bool scan_entry_order(std::string_view first_name, std::string_view second_name);

// The lines that say where a scan stopped early; empty when it did not.
std::vector<std::string> scan_limit_lines(const ScanBudget& budget);

}  // namespace orvane
