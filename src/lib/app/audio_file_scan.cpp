#include "lib/app/audio_file_scan.h"

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <utility>

#include "shared/json_text.h"

namespace orvane {
namespace {

// Of a folder's entries only what the scan goes on with is kept (its folders and its audio
// files), and only their names, so that a folder of many other files costs no memory.
struct FolderEntry {
    std::string name;  // valid UTF-8, as the file system spells it
    bool is_folder;    // a folder itself, not a link to one
};

struct Scan {
    std::vector<std::string>& found;
    ScanBudget& budget;
    std::set<std::pair<dev_t, ino_t>> entered_folders;
};

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using OpenFolder = std::unique_ptr<DIR, CloseFolder>;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The ending compared in any letter case. ASCII folding is enough: no character outside
// ASCII lower-cases to a character of ".wav", ".mp3", ".flac", ".aac" or ".m4a".
bool ends_with_any_case(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(),
                      [](char a, char b) { return ascii_lower(a) == b; });
}

std::string joined_path(const std::string& folder, const std::string& name) {
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Whether the entry is a folder itself (not a link to one); nullopt when its kind cannot be read.
std::optional<bool> is_real_folder(DIR* folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat status {};
    if (::fstatat(::dirfd(folder), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return S_ISDIR(status.st_mode);
}

// The folders and audio files among the entries, in the order the system lists them; entries
// whose kind cannot be read are left out. So are those whose names are not valid UTF-8: a path
// is carried as text, and its text form would name no file. A listing that fails part way
// keeps what was read.
std::vector<FolderEntry> read_entries(DIR* folder, ScanBudget& budget) {
    std::vector<FolderEntry> entries;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::optional<bool> is_folder = is_real_folder(folder, *entry);
        if (!is_folder) continue;
        const std::string text = to_valid_utf8(name);
        if (!*is_folder && !is_audio_file(text)) continue;
        if (text != name) {
            ++budget.names_left_out;
            continue;
        }
        entries.push_back(FolderEntry{text, *is_folder});
    }
    return entries;
}

void take(const std::string& text, Scan& scan) {
    if (scan.budget.files_taken == scan.budget.file_limit) {
        scan.budget.file_limit_reached = true;
        return;
    }
    ++scan.budget.files_taken;
    scan.found.push_back(text);
}

void scan_path(const std::string& path, Scan& scan) {
    // The system reads a path only up to a NUL: it would list another folder than it names.
    OpenFolder folder(path.find('\0') == std::string::npos ? ::opendir(path.c_str()) : nullptr);
    struct stat status {};
    if (!folder || ::fstat(::dirfd(folder.get()), &status) != 0) {
        if (is_audio_file(path)) take(path, scan);
        return;
    }
    if (!scan.entered_folders.emplace(status.st_dev, status.st_ino).second) return;  // a way back in
    std::vector<FolderEntry> entries = read_entries(folder.get(), scan.budget);
    folder.reset();  // before the folders inside are listed, so that depth costs no descriptors
    std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return scan_entry_order(a.name, b.name);
    });
    for (const FolderEntry& entry : entries) {
        if (scan.budget.file_limit_reached) return;
        const std::string entry_path = joined_path(path, entry.name);
        if (entry.is_folder) {
            scan_path(entry_path, scan);
        } else {
            take(entry_path, scan);
        }
    }
}

}  // namespace

void collect_audio_files(const std::string& path, std::vector<std::string>& found, ScanBudget& budget) {
    Scan scan{found, budget, {}};
    scan_path(path, scan);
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

std::vector<std::string> scan_report_lines(const ScanBudget& budget) {
    std::vector<std::string> lines;
    if (budget.names_left_out > 0) {
        lines.push_back("[ORVANE] Folder scan left out " + std::to_string(budget.names_left_out) +
                        " entries whose names are not valid UTF-8");
    }
    if (budget.file_limit_reached) {
        lines.push_back("[ORVANE] Folder scan stopped after " + std::to_string(budget.file_limit) +
                        " audio files; the rest was not added");
    }
    return lines;
}

}  // namespace orvane
