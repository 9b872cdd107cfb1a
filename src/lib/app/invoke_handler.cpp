#include "lib/app/invoke_handler.h"

#include <array>
#include <exception>
#include <string>

#include "lib/app/command_args.h"
#include "lib/app/command_bodies.h"
#include "lib/app/name_table.h"
#include "lib/json_text.h"

namespace orvane {

namespace {

struct CommandEntry {
    std::string_view name;
    CommandBody body;
};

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
