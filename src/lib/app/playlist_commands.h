#pragma once

// The bodies of the playlist and transport commands. All run on the main thread, one at a
// time, and none fails once its arguments are read: out-of-range indexes and requests that
// make no sense in the present state are ignored. Each takes the playback lock (blocking)
// only for its own steps, and never for work that grows with the queue: a changed queue is
// built before the lock is taken (queue_edit.h), and queue.json is written after it is
// released, so the output callback, which only tries that lock, is never kept waiting on the
// disk or on a long queue.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/app/app_state.h"
#include "webview/app.h"
#include "webview/reply.h"

namespace orvane {

// Queues the audio files found at `paths` (folders are scanned, see audio_file_scan.h) and
// answers them as a JSON array of strings. The first file added to an empty queue becomes
// current and is decoded; nothing plays.
std::string add_to_queue(AppState& state, const std::vector<std::string>& paths);

// Shows the file-open dialog (multiple selection, "Audio Files") and answers through `reply`
// once it is closed, with the picked paths as a JSON array ([] when cancelled).
void open_audio_files(AppState& state, webview::App& app, webview::Reply reply);

// The dialog's picks as texts, in its order; parts that are not valid UTF-8 become U+FFFD.
std::vector<std::string> picked_files_to_paths(const std::vector<std::string>& picked);

// Queues the dialog's picks, each probed for its length and format first, and answers them
// as a JSON array of strings. Every pick is queued, whatever its name.
std::string queue_picked_files(SharedPlayback& playback, const std::vector<std::string>& paths);

void play(AppState& state);
void pause_playback(AppState& state);
void stop_playback(AppState& state);

// Next entry, after the last one the first; keeps playing when it was playing.
void next_track(AppState& state);

// Restarts the entry when more than 3 s of it have played or it is the first, else goes to
// the previous one; keeps playing when it was playing.
void prev_track(AppState& state);

void play_track_at(AppState& state, std::size_t index);
void remove_from_queue(AppState& state, std::size_t index);
void clear_queue(AppState& state);

// Moves the entry at `from` to `to`; the current entry stays current and undisturbed.
void reorder_queue(AppState& state, std::size_t from, std::size_t to);

// Restarts the decode of the current entry at `position` (a fraction of the track, clamped
// to 0..1). Does nothing while no session is installed.
void seek_to(AppState& state, double position);

// "all" and "one" exactly; everything else is "none".
void set_loop_mode(AppState& state, const std::string& mode);

// The PlaybackStatus as JSON text. When `known_revision` is the queue's present revision (the
// page holds that queue already), the answer's queue is null instead of every entry.
std::string get_playback_info(AppState& state, std::optional<std::uint64_t> known_revision = std::nullopt);

// Widens the window to 1060 logical pixels for the playlist panel, or narrows it to 760.
void toggle_playlist_panel(webview::App& app, bool open);

}  // namespace orvane
