/*
 * Adapts the playlist and transport functions to command bodies. Each body reads its named
 * arguments from CommandArgs and returns the first argument error as the unexpected answer before
 * anything runs. It then calls the playlist function on the context's state and answers null or
 * that function's JSON text. Bodies that need the window refuse with one shared text when the
 * context has none; the file dialog answers later through its reply instead of returning.
 */
#include "lib/app/command_bodies.h"

#include "lib/app/json_answer.h"
#include "lib/app/playlist_commands.h"

namespace orvane {

namespace {

// Rejection text shared by the file dialog and the panel toggle.
constexpr const char* no_window = "the window is not open";

// A body of a command without arguments or answer.
template <void (*command)(AppState&)>
CommandAnswer on_state(CommandContext& context) {
    // The function is a template argument, so each command gets its own small instantiation with
    // no pointer kept at run time.
    command(context.state);
    return null_answer;
}

}  // namespace

CommandAnswer add_to_queue_command(CommandContext& context, const CommandArgs& args) {
    auto paths = args.text_list("paths");
    if (!paths) return std::unexpected(paths.error());
    // The answer lists only the files actually found and queued, not the paths as given.
    return add_to_queue(context.state, *paths);
}

// This body answers through `reply`, because the dialog can only answer once it has been closed.
void open_audio_files_command(CommandContext& context, const CommandArgs&, const webview::Reply& reply) {
    if (context.window == nullptr) {
        reply.reject(no_window);
        return;
    }
    open_audio_files(context.state, *context.window, reply);
}

CommandAnswer play_command(CommandContext& context, const CommandArgs&) { return on_state<play>(context); }

CommandAnswer pause_playback_command(CommandContext& context, const CommandArgs&) {
    return on_state<pause_playback>(context);
}

CommandAnswer stop_playback_command(CommandContext& context, const CommandArgs&) {
    return on_state<stop_playback>(context);
}

CommandAnswer next_track_command(CommandContext& context, const CommandArgs&) { return on_state<next_track>(context); }

CommandAnswer prev_track_command(CommandContext& context, const CommandArgs&) { return on_state<prev_track>(context); }

CommandAnswer clear_queue_command(CommandContext& context, const CommandArgs&) {
    return on_state<clear_queue>(context);
}

CommandAnswer play_track_at_command(CommandContext& context, const CommandArgs& args) {
    auto index = args.index("index");
    if (!index) return std::unexpected(index.error());
    // An index past the end of the queue is accepted here and ignored by play_track_at.
    play_track_at(context.state, *index);
    return null_answer;
}

CommandAnswer remove_from_queue_command(CommandContext& context, const CommandArgs& args) {
    auto index = args.index("index");
    if (!index) return std::unexpected(index.error());
    remove_from_queue(context.state, *index);
    return null_answer;
}

CommandAnswer reorder_queue_command(CommandContext& context, const CommandArgs& args) {
    auto from = args.index("from");
    if (!from) return std::unexpected(from.error());
    auto to = args.index("to");
    // `from` is read first, so when both arguments are bad only `from`'s error is reported.
    if (!to) return std::unexpected(to.error());
    reorder_queue(context.state, *from, *to);
    return null_answer;
}

CommandAnswer seek_to_command(CommandContext& context, const CommandArgs& args) {
    auto position = args.number("position");
    if (!position) return std::unexpected(position.error());
    seek_to(context.state, *position);
    return null_answer;
}

CommandAnswer set_loop_mode_command(CommandContext& context, const CommandArgs& args) {
    auto mode = args.text("mode");
    if (!mode) return std::unexpected(mode.error());
    set_loop_mode(context.state, *mode);
    return null_answer;
}

CommandAnswer get_playback_info_command(CommandContext& context, const CommandArgs& args) {
    // When no revision is given, get_playback_info's comparison with the queue revision never
    // matches, so every entry is answered.
    auto known_revision = args.optional_unsigned("queue_revision");
    if (!known_revision) return std::unexpected(known_revision.error());
    return get_playback_info(context.state, *known_revision);
}

CommandAnswer toggle_playlist_panel_command(CommandContext& context, const CommandArgs& args) {
    auto open = args.flag("open");
    if (!open) return std::unexpected(open.error());
    // The `open` argument is checked before the window, so a bad argument reports its own error
    // even when there is no window.
    if (context.window == nullptr) return std::unexpected(no_window);
    toggle_playlist_panel(*context.window, *open);
    return null_answer;
}

}  // namespace orvane
