#pragma once

// Finding audio files under dropped paths: folders are listed depth first, every level of
// them, their entries in byte order of their names, and every entry whose name ends in an
// audio extension is taken. No file is opened. Symbolic links are never entered, and no
// folder (by device and inode) is entered twice while one path is scanned, so a scan ends
// also where a mount or a network share leads back into itself; a link whose own name ends in
// an audio extension is taken like a file. Paths are carried as text, so an entry whose name
// is not valid UTF-8 (a Latin-1 name, say) is left out, a folder with all it holds. One scan
// takes at most a file limit far beyond any music library, the first files in that order.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

inline constexpr std::size_t kScanFileLimit = 1'000'000;

// What one scan (one add_to_queue) has room for, whether it stopped at the limit, and how
// many entries it left out for their names.
struct ScanBudget {
    std::size_t file_limit = kScanFileLimit;
    std::size_t files_taken = 0;
    bool file_limit_reached = false;
    std::size_t names_left_out = 0;
};

// Appends the audio files found at `path` to `found`: the path itself when it is no folder
// (or cannot be listed) and `is_audio_file` accepts it, else what the folder holds.
void collect_audio_files(const std::string& path, std::vector<std::string>& found, ScanBudget& budget);

// Whether the path ends in .wav, .mp3, .flac, .aac or .m4a, in any letter case; never for a
// path with a NUL inside.
bool is_audio_file(std::string_view path);

// Folder entries sort by their names' UTF-8 bytes: "A" < "B" < "a", "10" < "9", "a" < "ab".
bool scan_entry_order(std::string_view first_name, std::string_view second_name);

// The lines that say how many entries a scan left out for their names and that it stopped at
// the file limit; empty when neither happened.
std::vector<std::string> scan_report_lines(const ScanBudget& budget);

}  // namespace orvane
