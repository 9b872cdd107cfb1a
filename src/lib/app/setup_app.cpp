/*
 * Restores what was stored, in order: presets, settings, then the queue. Each one is loaded with
 * no lock held and installed under the lock it needs. Queue paths go through stat, which follows
 * links.
 */
#include "lib/app/setup_app.h"

#include <sys/stat.h>

#include <mutex>

#include "lib/debug_log.h"
#include "lib/stored_files.h"
#include "playback/queue_edit.h"
#include "playback/track_info.h"

namespace orvane {

namespace {

bool file_system_knows(const std::string& path) {
    // A NUL byte would cut c_str() short, so stat would be asked about a different, shorter path.
    if (path.find('\0') != std::string::npos) return false;  // no such name can exist
    struct stat metadata {};
    return ::stat(path.c_str(), &metadata) == 0;
}

void restore_presets(AppState& state) {
    PresetMap presets = load_presets();
    std::lock_guard lock(state.presets.mutex);
    // The loaded map replaces the whole map in memory.
    state.presets.map = std::move(presets);
}

void restore_settings(AppState& state) {
    const auto settings = load_settings();
    // With no settings, the Params keep their defaults.
    if (!settings) return;
    std::lock_guard lock(state.params->mutex);
    state.params->params = *settings;
}

void restore_queue(AppState& state) {
    const std::vector<std::string> paths = filter_existing_paths(load_queue());
    PlayQueue entries;
    entries.reserve(paths.size());
    for (const auto& path : paths) entries.push_back(queue_entry_from_path(path));
    (void)append_to_queue(*state.playback, entries);  // the first entry becomes current
}

}  // namespace

std::vector<std::string> filter_existing_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (const auto& path : paths) {
        if (file_system_knows(path)) kept.push_back(path);
    }
    return kept;
}

void setup_app(AppState& state) {
    init_debug_log();
    restore_presets(state);
    restore_settings(state);
    restore_queue(state);
}

}  // namespace orvane
