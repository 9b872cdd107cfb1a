/*
 * Turns the settings, the presets and the play queue into JSON texts and back, and moves them
 * between memory and their files through read_utf8_file and replace_file. Each save builds the
 * whole text and hands it to replace_file. Each load reads and parses the file, and on failure
 * falls back to an empty or absent value. presets.json gets more care: load_presets renames an
 * unreadable file aside. When that rename fails, it records the path in presets_file_on_hold, and
 * save_presets refuses to write over that path until the next load_presets clears it.
 */
#include "lib/stored_files.h"

#include "lib/data_folder.h"
#include "shared/diagnostics.h"
#include "shared/json_reader.h"
#include "shared/json_text.h"
#include "lib/local_time.h"
#include "lib/move_without_replacing.h"
#include "lib/os_error.h"
#include "lib/text_file.h"

#include <cerrno>

namespace orvane {

namespace {

// Renames a presets file that cannot be read to presets.json.broken-<date>-<time> (with a
// number added when that name is taken), so that the user can still recover it by hand.
std::expected<std::filesystem::path, std::string> keep_aside(const std::filesystem::path& path) {
    // The time stamp is taken once, so all attempts share it and differ only by suffix: the first
    // tries the base name, later ones add -1 through -99.
    const std::string base = path.string() + ".broken-" + local_time_text("%Y%m%d-%H%M%S");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        const auto moved = move_without_replacing(path, target);
        if (moved) return target;
        // Only a taken name moves on to the next number; any other system error ends the search at
        // once with its message.
        if (moved.error() != EEXIST) return std::unexpected(os_error_text(moved.error()));
    }
    // All 100 names were taken, so this is reported as the name-taken error.
    return std::unexpected(os_error_text(EEXIST));
}

// A presets.json that could be neither read nor kept aside: saves leave it as it is for the
// rest of the run, so that the user's presets in it can still be mended by hand. Main thread
// only, like every load and save.
std::optional<std::filesystem::path> presets_file_on_hold;

void keep_unreadable_presets_aside(const std::filesystem::path& path, const std::string& reason) {
    const auto kept = keep_aside(path);
    if (kept) {
        print_diagnostic("[ORVANE] presets.json could not be read (" + escape_control_characters(reason) +
                         "); kept it as " + escape_control_characters(kept->string()));
    } else {
        // Set only when the rename failed; save_presets compares this path with the one it is
        // about to write.
        presets_file_on_hold = path;
        print_diagnostic("[ORVANE] presets.json could not be read (" + escape_control_characters(reason) +
                         ") and could not be kept aside: " + kept.error() +
                         "; presets are not saved over it in this run");
    }
}

bool exists_without_following_links(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // present and goes on to be read rather than being taken as missing. A status error leaves a
    // file_status of type none, which exists reports as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::string settings_document(const Params& params) {
    std::string out;
    serialize_params_pretty(out, params, 0);
    return out;
}

std::string presets_document(const PresetMap& presets) {
    // Entries come out in the map's iteration order, each on its own line indented two spaces with
    // its params at level 1. One preset "a" gives {, a line with "a": and its params, then }, and
    // an empty map gives just {}.
    std::string out = "{";
    bool first = true;
    for (const auto& [name, params] : presets) {
        if (!first) out += ',';
        first = false;
        out += "\n  ";
        append_json_string(out, name);
        out += ": ";
        serialize_params_pretty(out, params, 1);
    }
    if (!presets.empty()) out += '\n';
    out += '}';
    return out;
}

std::string queue_document(const std::vector<std::string>& paths) {
    // Unlike the other two documents, this one is written on one line without spaces: paths a and
    // b give ["a","b"].
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, paths[i]);
    }
    out += ']';
    return out;
}

std::expected<PresetMap, std::string> parse_presets_document(std::string_view document) {
    JsonReader reader(document);
    PresetMap presets;
    auto status = reader.read_object([&](std::string name) -> JsonReader::Status {
        auto params = deserialize_params(reader);
        if (!params) return std::unexpected(params.error());
        // insert_or_assign is what lets a repeated name replace the earlier entry instead of being
        // ignored.
        presets.insert_or_assign(std::move(name), *params);
        return {};
    });
    // A failure in any preset's params or in the object's syntax fails the whole document; no
    // partial map is returned.
    if (!status) return std::unexpected(status.error());
    // Text after the closing brace makes the document invalid rather than being ignored.
    if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
    return presets;
}

std::expected<std::vector<std::string>, std::string> parse_queue_document(std::string_view document) {
    JsonReader reader(document);
    std::vector<std::string> paths;
    // The index is unused; each element must be a string, so a number or a nested array fails the
    // whole document.
    auto status = reader.read_array([&](std::size_t) -> JsonReader::Status {
        auto path = reader.read_string();
        if (!path) return std::unexpected(path.error());
        paths.push_back(std::move(*path));
        return {};
    });
    if (!status) return std::unexpected(status.error());
    if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
    return paths;
}

void save_settings(const Params& params) {
    const auto path = settings_file_path();
    if (!path) {
        print_diagnostic("[ORVANE] settings path error: " + path.error());
        return;
    }
    if (auto written = replace_file(*path, settings_document(params)); !written) {
        print_diagnostic("[ORVANE] Failed to write settings: " + written.error());
    }
}

std::expected<void, std::string> save_presets(const PresetMap& presets) {
    const auto path = presets_file_path();
    if (!path) {
        print_diagnostic("[ORVANE] presets path error: " + path.error());
        return {};
    }
    // Compared with the current path, so a hold blocks only the very file that could not be set
    // aside; this is the one case that returns an error.
    if (presets_file_on_hold == *path) {
        const std::string held = escape_control_characters(path->string()) +
                                 " could not be read and is left as it is: mend it or move it away, then start "
                                 "the program again to save presets";
        print_diagnostic("[ORVANE] Failed to write presets: " + held);
        return std::unexpected(held);
    }
    // A failed write is printed here and not returned to the caller; replace_file leaves the old
    // file in place.
    if (auto written = replace_file(*path, presets_document(presets)); !written) {
        print_diagnostic("[ORVANE] Failed to write presets: " + written.error());
    }
    return {};
}

void save_queue(const std::vector<std::string>& paths) {
    const auto path = queue_file_path();
    if (!path) return;
    if (auto written = replace_file(*path, queue_document(paths)); !written) {
        print_diagnostic("[ORVANE] Failed to write queue: " + written.error());
    }
}

std::optional<Params> load_settings() {
    const auto path = settings_file_path();
    if (!path) return std::nullopt;
    const auto text = read_utf8_file(*path);
    if (!text) return std::nullopt;
    auto params = deserialize_params(std::string_view(*text));
    if (!params) return std::nullopt;
    return *params;
}

PresetMap load_presets() {
    // Cleared first so that a hold from an earlier load does not outlive it; it is set again only
    // if this load fails to keep the file aside.
    presets_file_on_hold.reset();
    const auto path = presets_file_path();
    if (!path) {
        print_diagnostic("[ORVANE] presets path error: " + path.error());
        return {};
    }
    // A missing file gives an empty map with no message and nothing to keep aside.
    if (!exists_without_following_links(*path)) return {};
    const auto text = read_utf8_file(*path);
    // A read error (not a regular file, not UTF-8) and a parse error take the same path, so either
    // one sends the file aside with its message as the reason.
    auto presets = text ? parse_presets_document(*text) : std::unexpected(text.error());
    if (presets) return std::move(*presets);
    keep_unreadable_presets_aside(*path, presets.error());
    return {};
}

std::vector<std::string> load_queue() {
    const auto path = queue_file_path();
    if (!path) return {};
    const auto text = read_utf8_file(*path);
    if (!text) return {};
    auto paths = parse_queue_document(*text);
    if (!paths) return {};
    return std::move(*paths);
}

}  // namespace orvane
