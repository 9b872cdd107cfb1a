#include "lib/app/playlist_commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include "lib/app/audio_file_scan.h"
#include "lib/app/json_answer.h"
#include "shared/diagnostics.h"
#include "shared/json_text.h"
#include "lib/stored_files.h"
#include "playback/playback_status.h"
#include "playback/queue_edit.h"
#include "playback/track_info.h"

namespace orvane {
namespace {

constexpr int kPanelOpenWidth = 1060;
constexpr int kPanelClosedWidth = 760;
constexpr double kRestartAfterSecs = 3.0;

// Negative and not-a-number give 0; values beyond the range give its maximum.
std::uint64_t saturate_to_u64(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// The caller holds the playback lock and has put an empty queue in place: the transport is
// emptied too. No start stays asked for either: it would keep the live input muted with
// nothing left to play.
void forget_transport(PlaybackState& state) {
    state.is_playing = false;
    state.play_when_ready = false;
    state.session.reset();
    state.frames_played = 0;
    state.current_index = 0;
    state.pending_path.reset();
}

// Whether the transport plays or is about to: a start that the decoder is still buffering
// counts, so that a second press of next, previous or the scrub bar while it buffers carries
// the playing on instead of stopping it.
bool wants_to_play(const PlaybackState& state) { return state.is_playing || state.play_when_ready; }

// Seconds played of the current session, when there is one.
std::optional<double> playing_position(const PlaybackState& state) {
    if (!state.session || state.session->sample_rate == 0) return std::nullopt;
    const std::uint64_t frame = state.session->start_frame + state.frames_played;
    return static_cast<double>(frame) / static_cast<double>(state.session->sample_rate);
}

// Frames of the current session's track; 0 when it states no length.
std::uint64_t track_frames(const DecodeSession& session) {
    if (session.total_frames != 0) return session.total_frames;
    return saturate_to_u64(static_cast<double>(session.sample_rate) * session.duration_secs);
}

// The queue without the entry at `index`.
PlayQueue without_entry(const PlayQueue& queue, std::size_t index) {
    PlayQueue rest;
    rest.reserve(queue.size() - 1);
    const auto removed = queue.begin() + static_cast<std::ptrdiff_t>(index);
    rest.insert(rest.end(), queue.begin(), removed);
    rest.insert(rest.end(), removed + 1, queue.end());
    return rest;
}

// The queue with the entry at `from` moved to `to`.
PlayQueue with_entry_moved(const PlayQueue& queue, std::size_t from, std::size_t to) {
    PlayQueue moved = queue;
    const auto first = moved.begin() + static_cast<std::ptrdiff_t>(std::min(from, to));
    const auto last = moved.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)) + 1;
    if (from < to) {
        std::rotate(first, first + 1, last);
    } else {
        std::rotate(first, last - 1, last);
    }
    return moved;
}

// Writes queue.json for a queue that was put in; the lock is released by then.
void save_if_changed(const SharedQueue& saved) {
    if (saved) save_queue(queue_paths(*saved));
}

// Where the current entry ends up when the entry at `from` moves to `to`.
std::size_t index_after_move(std::size_t current, std::size_t from, std::size_t to) {
    if (current == from) return to;
    const std::size_t shifted = from < current ? current - 1 : current;
    return shifted >= to ? shifted + 1 : shifted;
}

}  // namespace

std::string add_to_queue(AppState& state, const std::vector<std::string>& paths) {
    std::vector<std::string> added;
    ScanBudget budget;
    for (const std::string& path : paths) collect_audio_files(path, added, budget);
    for (const std::string& line : scan_report_lines(budget)) print_diagnostic(line);
    if (added.empty()) return "[]";

    PlayQueue entries;
    entries.reserve(added.size());
    for (const std::string& path : added) entries.push_back(queue_entry_from_path(path));
    save_if_changed(append_to_queue(*state.playback, entries));
    return json_string_array(added);
}

void open_audio_files(AppState& state, webview::App& app, webview::Reply reply) {
    webview::FileDialogOptions options;
    options.filter_name = "Audio Files";
    options.extensions = {"wav", "mp3", "flac", "aac", "m4a"};
    app.choose_files(options, [playback = state.playback, reply = std::move(reply)](std::vector<std::string> picked) {
        reply.resolve(queue_picked_files(*playback, picked_files_to_paths(picked)));
    });
}

std::vector<std::string> picked_files_to_paths(const std::vector<std::string>& picked) {
    std::vector<std::string> paths;
    paths.reserve(picked.size());
    for (const std::string& file : picked) paths.push_back(to_valid_utf8(file));
    return paths;
}

std::string queue_picked_files(SharedPlayback& playback, const std::vector<std::string>& paths) {
    if (paths.empty()) return "[]";
    // Probing opens every file: done before locking, so that the output callback and the
    // decoder are not held up by slow disks.
    PlayQueue entries;
    entries.reserve(paths.size());
    for (const std::string& path : paths) {
        TrackInfo entry = queue_entry_from_path(path);
        apply_probe(entry, probe_track_info(path));
        entries.push_back(std::move(entry));
    }
    save_if_changed(append_to_queue(playback, entries));
    return json_string_array(paths);
}

void play(AppState& state) {
    std::lock_guard lock(state.playback->mutex);
    PlaybackState& playback = state.playback->state;
    // A session whose decode failed has nothing to play: the entry is asked for again.
    if (playback.session && !playback.session->failed) {
        playback.is_playing = true;
    } else if (!playback.queue->empty()) {
        if (!playback.pending_path) load_current_track(playback);
        playback.play_when_ready = true;
    }
}

void pause_playback(AppState& state) {
    std::lock_guard lock(state.playback->mutex);
    state.playback->state.is_playing = false;
}

void stop_playback(AppState& state) {
    std::lock_guard lock(state.playback->mutex);
    PlaybackState& playback = state.playback->state;
    playback.is_playing = false;
    playback.frames_played = 0;
    if (!playback.queue->empty()) load_current_track(playback);
}

void next_track(AppState& state) {
    std::lock_guard lock(state.playback->mutex);
    PlaybackState& playback = state.playback->state;
    if (playback.queue->empty()) return;
    const bool was_playing = wants_to_play(playback);
    playback.current_index = (playback.current_index + 1) % playback.queue->size();
    load_current_track(playback);
    playback.play_when_ready = was_playing;
}

void prev_track(AppState& state) {
    std::lock_guard lock(state.playback->mutex);
    PlaybackState& playback = state.playback->state;
    if (playback.queue->empty()) return;
    const bool was_playing = wants_to_play(playback);
    const std::optional<double> position = playing_position(playback);
    const bool restart = playback.current_index == 0 || (position && *position > kRestartAfterSecs);
    if (!restart) --playback.current_index;
    load_current_track(playback);
    playback.play_when_ready = was_playing;
}

void play_track_at(AppState& state, std::size_t index) {
    std::lock_guard lock(state.playback->mutex);
    PlaybackState& playback = state.playback->state;
    if (index >= playback.queue->size()) return;
    playback.current_index = index;
    load_current_track(playback);
    playback.play_when_ready = true;
}

void remove_from_queue(AppState& state, std::size_t index) {
    save_if_changed(edit_queue(
        *state.playback,
        [index](const PlayQueue& present) -> std::optional<PlayQueue> {
            if (index >= present.size()) return std::nullopt;
            return without_entry(present, index);
        },
        [index](PlaybackState& playback) {
            const std::size_t length = playback.queue->size();
            if (length == 0) {
                forget_transport(playback);
            } else if (index == playback.current_index) {
                playback.current_index = std::min(index, length - 1);
                load_current_track(playback);
            } else if (index < playback.current_index) {
                --playback.current_index;
            }
        }));
}

void clear_queue(AppState& state) {
    // The old queue is dropped here, after the lock is released.
    (void)edit_queue(
        *state.playback, [](const PlayQueue&) -> std::optional<PlayQueue> { return PlayQueue{}; }, forget_transport);
    save_queue({});
}

void reorder_queue(AppState& state, std::size_t from, std::size_t to) {
    save_if_changed(edit_queue(
        *state.playback,
        [from, to](const PlayQueue& present) -> std::optional<PlayQueue> {
            const std::size_t length = present.size();
            if (from >= length || to >= length || from == to) return std::nullopt;
            return with_entry_moved(present, from, to);
        },
        [from, to](PlaybackState& playback) {
            playback.current_index = index_after_move(playback.current_index, from, to);
        }));
}

void seek_to(AppState& state, double position) {
    std::lock_guard lock(state.playback->mutex);
    PlaybackState& playback = state.playback->state;
    if (playback.current_index >= playback.queue->size() || !playback.session) return;
    const std::uint64_t frames = track_frames(*playback.session);
    if (frames == 0) return;
    const std::uint64_t target = saturate_to_u64(static_cast<double>(frames) * std::clamp(position, 0.0, 1.0));

    playback.start_position = AtFrame{target};
    playback.play_when_ready = wants_to_play(playback);
    playback.is_playing = false;
    playback.frames_played = 0;
    playback.cancel_flag->store(true, std::memory_order_relaxed);
    ++playback.generation;
    playback.pending_path = (*playback.queue)[playback.current_index].path;
    // The output callback must not start the old ring again; a busy slot is left alone,
    // the decoder replaces its contents soon.
    (void)playback.ring_slot->try_clear();
    if (playback.wake_tx) (void)playback.wake_tx->try_send(Signal{});  // full or closed: ignored
}

void set_loop_mode(AppState& state, const std::string& mode) {
    const LoopMode loop_mode = mode == "all" ? LoopMode::all : mode == "one" ? LoopMode::one : LoopMode::none;
    std::lock_guard lock(state.playback->mutex);
    state.playback->state.loop_mode = loop_mode;
}

std::string get_playback_info(AppState& state, std::optional<std::uint64_t> known_revision) {
    PlaybackStatus status;
    {
        std::lock_guard lock(state.playback->mutex);
        status = playback_status(state.playback->state);
    }
    if (known_revision == status.queue_revision) status.queue.reset();
    return playback_status_json(status);
}

void toggle_playlist_panel(webview::App& app, bool open) {
    app.set_window_width(open ? kPanelOpenWidth : kPanelClosedWidth);
}

}  // namespace orvane
