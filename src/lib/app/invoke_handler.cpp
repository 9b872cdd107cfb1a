/*
 * Dispatches a page call by finding its name in a compile-time NameTable. It builds CommandArgs
 * with the table's name and runs the body through run_body. For a plain body the outcome becomes
 * one resolve or one reject. A deferred body resolves through the reply itself; here only its
 * argument errors and exceptions are turned into a rejection.
 */
#include "lib/app/invoke_handler.h"

#include <array>
#include <exception>
#include <string>

#include "lib/app/command_args.h"
#include "lib/app/command_bodies.h"
#include "lib/app/name_table.h"
#include "lib/app/update_commands.h"
#include "shared/json_text.h"

namespace orvane {

namespace {

// Exactly one of the two bodies is set.
struct CommandEntry {
    // Also the command name that CommandArgs puts in rejection texts and that run_body names in
    // its fallback message.
    std::string_view name;
    CommandBody body = nullptr;
    DeferredBody deferred = nullptr;
};

// The NameTable constructor throws on a duplicate name or one over 40 bytes; since the table is
// constexpr, such an entry stops the build instead of failing at run time.
constexpr NameTable command_table(std::array{
    CommandEntry{"debug_log", &debug_log_command},
    CommandEntry{"start_stream", &start_stream_command},
    CommandEntry{"stop_stream", &stop_stream_command},
    CommandEntry{"set_param", &set_param_command},
    CommandEntry{"get_all_params", &get_all_params_command},
    CommandEntry{"list_presets", &list_presets_command},
    CommandEntry{"save_preset", &save_preset_command},
    CommandEntry{"load_preset", &load_preset_command},
    CommandEntry{"delete_preset", &delete_preset_command},
    CommandEntry{"add_to_queue", &add_to_queue_command},
    CommandEntry{"open_audio_files", nullptr, &open_audio_files_command},
    CommandEntry{"play", &play_command},
    CommandEntry{"pause_playback", &pause_playback_command},
    CommandEntry{"stop_playback", &stop_playback_command},
    CommandEntry{"next_track", &next_track_command},
    CommandEntry{"prev_track", &prev_track_command},
    CommandEntry{"play_track_at", &play_track_at_command},
    CommandEntry{"remove_from_queue", &remove_from_queue_command},
    CommandEntry{"clear_queue", &clear_queue_command},
    CommandEntry{"reorder_queue", &reorder_queue_command},
    CommandEntry{"seek_to", &seek_to_command},
    CommandEntry{"set_loop_mode", &set_loop_mode_command},
    CommandEntry{"get_playback_info", &get_playback_info_command},
    CommandEntry{"toggle_playlist_panel", &toggle_playlist_panel_command},
    CommandEntry{"get_clip_status", &get_clip_status_command},
    CommandEntry{"get_vbass_level", &get_vbass_level_command},
    CommandEntry{"is_tap_alive", &true_command},
    CommandEntry{"list_input_devices", &list_input_devices_command},
    CommandEntry{"list_output_devices", &list_output_devices_command},
    CommandEntry{"get_default_devices", &get_default_devices_command},
    CommandEntry{"get_platform", &get_platform_command},
    CommandEntry{"check_screen_capture_permission", &true_command},
    CommandEntry{"install_update", nullptr, &install_update_command},
});

// Runs the body; an exception it throws becomes the text the call is rejected with. A
// deferred body answers by itself (now or later), so its answer here is empty.
CommandAnswer run_body(const CommandEntry& command, CommandContext& context, const CommandArgs& args,
                       const webview::Reply& reply) {
    try {
        // Deferred is tested first; entries that set it leave `body` null, so calling `body` for
        // them would call a null pointer.
        if (command.deferred != nullptr) {
            command.deferred(context, args, reply);
            // The empty text is a placeholder that invoke_handler never sends, because it does not
            // resolve deferred commands.
            return std::string();
        }
        return command.body(context, args);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    } catch (...) {
        // An exception not derived from std::exception gets a generic text, e.g. "command play
        // failed".
        return std::unexpected("command " + std::string(command.name) + " failed");
    }
}

}  // namespace

bool invoke_handler(CommandContext& context, std::string_view name, std::string_view args_json,
                    const webview::Reply& reply) {
    const CommandEntry* command = command_table.find(name);
    if (command == nullptr) return false;
    // Parsing happens here, but argument errors appear only when the body reads its keys, before
    // it does any work.
    const CommandArgs args(command->name, args_json);
    auto answer = run_body(*command, context, args, reply);
    if (!answer) {
        // Exception texts may hold any bytes, so the rejection text is made valid UTF-8 first.
        reply.reject(to_valid_utf8(answer.error()));
    } else if (command->deferred == nullptr) {
        reply.resolve(std::move(*answer));
    }
    // true means the name was a command, whether the call was resolved, rejected or left to a
    // deferred body.
    return true;
}

}  // namespace orvane
