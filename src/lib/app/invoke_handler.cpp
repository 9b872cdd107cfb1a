#include "lib/app/invoke_handler.h"

#include <array>
#include <exception>
#include <expected>
#include <string>

#include "audio/device_commands.h"
#include "lib/app/command_args.h"
#include "lib/app/json_answer.h"
#include "lib/app/name_table.h"
#include "lib/app/param_commands.h"
#include "lib/app/status_commands.h"
#include "lib/json_text.h"
#include "lib/params.h"
#include "session_capture/app_sessions.h"

namespace orvane {

namespace {

// The answer's JSON text, or the text the call is rejected with.
using CommandAnswer = std::expected<std::string, std::string>;
using CommandBody = CommandAnswer (*)(CommandContext& context, const CommandArgs& args);

struct CommandEntry {
    std::string_view name;
    CommandBody body;
};

// -- parameters and presets ----------------------------------------------------------------

CommandAnswer set_param_command(CommandContext& context, const CommandArgs& args) {
    auto key = args.text("key");
    if (!key) return std::unexpected(key.error());
    auto value = args.number("value");
    if (!value) return std::unexpected(value.error());
    set_param(context.state, *key, *value);
    return null_answer;
}

CommandAnswer get_all_params_command(CommandContext& context, const CommandArgs&) {
    return serialize_params(get_all_params(context.state));
}

CommandAnswer list_presets_command(CommandContext& context, const CommandArgs&) {
    return json_string_array(list_presets(context.state));
}

CommandAnswer save_preset_command(CommandContext& context, const CommandArgs& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    save_preset(context.state, *name);
    return null_answer;
}

CommandAnswer load_preset_command(CommandContext& context, const CommandArgs& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    const auto loaded = load_preset(context.state, *name);
    return loaded ? serialize_params(*loaded) : null_answer;
}

CommandAnswer delete_preset_command(CommandContext& context, const CommandArgs& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    delete_preset(context.state, *name);
    return null_answer;
}

// -- devices -------------------------------------------------------------------------------

CommandAnswer list_input_devices_command(CommandContext& context, const CommandArgs&) {
    return json_text(list_input_devices(context.audio_host, list_app_sessions(context.sessions)));
}

CommandAnswer list_output_devices_command(CommandContext& context, const CommandArgs&) {
    return json_text(list_output_devices(context.audio_host));
}

CommandAnswer get_default_devices_command(CommandContext& context, const CommandArgs&) {
    return json_text(get_default_devices(context.audio_host));
}

// -- meters, diagnostics, platform ---------------------------------------------------------

CommandAnswer debug_log_command(CommandContext&, const CommandArgs& args) {
    auto message = args.text("msg");
    if (!message) return std::unexpected(message.error());
    debug_log(*message);
    return null_answer;
}

CommandAnswer get_clip_status_command(CommandContext& context, const CommandArgs&) {
    return json_bool(get_clip_status(*context.state.engine));
}

CommandAnswer get_vbass_level_command(CommandContext& context, const CommandArgs&) {
    return json_float32(get_vbass_level(*context.state.engine));
}

CommandAnswer get_platform_command(CommandContext&, const CommandArgs&) { return json_string(platform_name); }

// Constant answers of commands the page keeps for other platforms.
CommandAnswer true_command(CommandContext&, const CommandArgs&) { return json_bool(true); }

constexpr NameTable command_table(std::array{
    CommandEntry{"debug_log", &debug_log_command},
    CommandEntry{"set_param", &set_param_command},
    CommandEntry{"get_all_params", &get_all_params_command},
    CommandEntry{"list_presets", &list_presets_command},
    CommandEntry{"save_preset", &save_preset_command},
    CommandEntry{"load_preset", &load_preset_command},
    CommandEntry{"delete_preset", &delete_preset_command},
    CommandEntry{"get_clip_status", &get_clip_status_command},
    CommandEntry{"get_vbass_level", &get_vbass_level_command},
    CommandEntry{"is_tap_alive", &true_command},
    CommandEntry{"list_input_devices", &list_input_devices_command},
    CommandEntry{"list_output_devices", &list_output_devices_command},
    CommandEntry{"get_default_devices", &get_default_devices_command},
    CommandEntry{"get_platform", &get_platform_command},
    CommandEntry{"check_screen_capture_permission", &true_command},
});

CommandAnswer run_body(const CommandEntry& command, CommandContext& context, const CommandArgs& args) {
    try {
        return command.body(context, args);
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    } catch (...) {
        return std::unexpected("command " + std::string(command.name) + " failed");
    }
}

}  // namespace

bool invoke_handler(CommandContext& context, std::string_view name, std::string_view args_json,
                    const webview::Reply& reply) {
    const CommandEntry* command = command_table.find(name);
    if (command == nullptr) return false;
    const CommandArgs args(command->name, args_json);
    auto answer = run_body(*command, context, args);
    if (answer) {
        reply.resolve(std::move(*answer));
    } else {
        reply.reject(to_valid_utf8(answer.error()));
    }
    return true;
}

}  // namespace orvane
