#include "lib/app/audio_file_scan.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "lib/diagnostics.h"
#include "lib/json_text.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

struct FolderEntry {
    fs::path path;      // as the file system names it, for listing
    std::string text;   // the path as valid UTF-8, for the queue
    std::string name;   // the entry's name as valid UTF-8, for sorting
    bool is_folder;     // a folder itself, not a link to one
};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The ending compared in any letter case. ASCII folding is enough: no character outside
// ASCII lower-cases to a character of ".wav", ".mp3", ".flac", ".aac" or ".m4a".
bool ends_with_any_case(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(),
                      [](char a, char b) { return ascii_lower(a) == b; });
}

// The entries of an open folder, fewer when the budget runs out. Entries whose kind cannot
// be read are left out.
std::vector<FolderEntry> read_entries(fs::directory_iterator listing, ScanBudget& budget) {
    std::vector<FolderEntry> entries;
    std::error_code error;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error) break;
        if (budget.entries_left == 0) {
            budget.entry_limit_reached = true;
            break;
        }
        --budget.entries_left;
        std::error_code status_error;
        const fs::file_status status = listing->symlink_status(status_error);
        if (status_error) continue;
        const fs::path& path = listing->path();
        entries.push_back(FolderEntry{path, to_valid_utf8(path.native()),
                                      to_valid_utf8(path.filename().native()),
                                      status.type() == fs::file_type::directory});
    }
    return entries;
}

void scan(const fs::path& path, const std::string& text, int depth, std::vector<std::string>& found,
          ScanBudget& budget) {
    std::error_code error;
    fs::directory_iterator listing(path, error);
    if (error) {
        if (is_audio_file(text)) found.push_back(text);
        return;
    }
    std::vector<FolderEntry> entries = read_entries(std::move(listing), budget);
    std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return scan_entry_order(a.name, b.name);
    });
    for (const FolderEntry& entry : entries) {
        if (!entry.is_folder) {
            if (is_audio_file(entry.text)) found.push_back(entry.text);
        } else if (budget.entry_limit_reached) {
            continue;  // nothing more can be read
        } else if (depth + 1 > kScanDepthLimit) {
            if (!budget.first_folder_too_deep) budget.first_folder_too_deep = entry.text;
        } else {
            scan(entry.path, entry.text, depth + 1, found, budget);
        }
    }
}

}  // namespace

void collect_audio_files(const std::string& path, std::vector<std::string>& found, ScanBudget& budget) {
    scan(fs::path(path), path, 0, found, budget);
}

bool is_audio_file(std::string_view path) {
    // The system reads a path only up to a NUL: what it opened would not be what the name says.
    if (path.find('\0') != std::string_view::npos) return false;
    static constexpr std::array<std::string_view, 5> endings = {".wav", ".mp3", ".flac", ".aac", ".m4a"};
    return std::any_of(endings.begin(), endings.end(),
                       [path](std::string_view ending) { return ends_with_any_case(path, ending); });
}

bool scan_entry_order(std::string_view first_name, std::string_view second_name) {
    // std::char_traits<char> compares bytes as unsigned char, and a prefix sorts first.
    return first_name < second_name;
}

std::vector<std::string> scan_limit_lines(const ScanBudget& budget) {
    std::vector<std::string> lines;
    if (budget.entry_limit_reached) {
        lines.push_back("[ORVANE] Folder scan stopped after " + std::to_string(kScanEntryLimit) +
                        " entries; the rest was not added");
    }
    if (budget.first_folder_too_deep) {
        lines.push_back("[ORVANE] Folder scan skipped folders nested deeper than " +
                        std::to_string(kScanDepthLimit) + " levels, first: " +
                        escape_control_characters(*budget.first_folder_too_deep));
    }
    return lines;
}

}  // namespace orvane
