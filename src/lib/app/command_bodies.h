#pragma once

// The command bodies as the dispatcher's table calls them: each reads its page arguments,
// runs the command and gives the answer's JSON text or the text the call is rejected with.

#include <expected>
#include <string>

#include "lib/app/command_args.h"
#include "lib/app/command_context.h"
#include "webview/reply.h"

namespace orvane {

using CommandAnswer = std::expected<std::string, std::string>;
using CommandBody = CommandAnswer (*)(CommandContext& context, const CommandArgs& args);
// A body that answers through the reply itself, later (after a dialog, from a task).
using DeferredBody = void (*)(CommandContext& context, const CommandArgs& args, const webview::Reply& reply);

// Streams.
CommandAnswer start_stream_command(CommandContext& context, const CommandArgs& args);
CommandAnswer stop_stream_command(CommandContext& context, const CommandArgs& args);

// Parameters and presets.
CommandAnswer set_param_command(CommandContext& context, const CommandArgs& args);
CommandAnswer get_all_params_command(CommandContext& context, const CommandArgs& args);
CommandAnswer list_presets_command(CommandContext& context, const CommandArgs& args);
CommandAnswer save_preset_command(CommandContext& context, const CommandArgs& args);
CommandAnswer load_preset_command(CommandContext& context, const CommandArgs& args);
CommandAnswer delete_preset_command(CommandContext& context, const CommandArgs& args);

// The play queue and the transport (playlist_command_bodies.cpp).
CommandAnswer add_to_queue_command(CommandContext& context, const CommandArgs& args);
void open_audio_files_command(CommandContext& context, const CommandArgs& args, const webview::Reply& reply);
CommandAnswer play_command(CommandContext& context, const CommandArgs& args);
CommandAnswer pause_playback_command(CommandContext& context, const CommandArgs& args);
CommandAnswer stop_playback_command(CommandContext& context, const CommandArgs& args);
CommandAnswer next_track_command(CommandContext& context, const CommandArgs& args);
CommandAnswer prev_track_command(CommandContext& context, const CommandArgs& args);
CommandAnswer play_track_at_command(CommandContext& context, const CommandArgs& args);
CommandAnswer remove_from_queue_command(CommandContext& context, const CommandArgs& args);
CommandAnswer clear_queue_command(CommandContext& context, const CommandArgs& args);
CommandAnswer reorder_queue_command(CommandContext& context, const CommandArgs& args);
CommandAnswer seek_to_command(CommandContext& context, const CommandArgs& args);
CommandAnswer set_loop_mode_command(CommandContext& context, const CommandArgs& args);
CommandAnswer get_playback_info_command(CommandContext& context, const CommandArgs& args);
CommandAnswer toggle_playlist_panel_command(CommandContext& context, const CommandArgs& args);

// Devices (device_command_bodies.cpp).
CommandAnswer list_input_devices_command(CommandContext& context, const CommandArgs& args);
CommandAnswer list_output_devices_command(CommandContext& context, const CommandArgs& args);
CommandAnswer get_default_devices_command(CommandContext& context, const CommandArgs& args);

// Meters, the page's diagnostics and the platform.
CommandAnswer debug_log_command(CommandContext& context, const CommandArgs& args);
CommandAnswer get_clip_status_command(CommandContext& context, const CommandArgs& args);
CommandAnswer get_vbass_level_command(CommandContext& context, const CommandArgs& args);
CommandAnswer get_platform_command(CommandContext& context, const CommandArgs& args);
// `is_tap_alive` and `check_screen_capture_permission`, which the page keeps for other
// platforms: always true.
CommandAnswer true_command(CommandContext& context, const CommandArgs& args);

}  // namespace orvane
