/*
 * Thin adapters between the dispatcher and the state operations. Each body reads its arguments in
 * a fixed order and returns the first argument error unchanged. It then calls one operation on the
 * context's state, its engine or neither. It answers with null_answer or with JSON text. Errors
 * returned by start_stream, save_preset and delete_preset pass through unchanged as the rejection
 * text.
 */
#include "lib/app/command_bodies.h"

#include "lib/app/json_answer.h"
#include "lib/app/param_commands.h"
#include "lib/app/status_commands.h"
#include "lib/app/stream_commands.h"
#include "shared/json_text.h"
#include "shared/params.h"

namespace orvane {

// -- streams -------------------------------------------------------------------------------

CommandAnswer start_stream_command(CommandContext& context, const CommandArgs& args) {
    // inputName is read before outputName, so when both are bad the caller sees only the inputName
    // error.
    auto input_name = args.optional_text("inputName");
    if (!input_name) return std::unexpected(input_name.error());
    auto output_name = args.optional_text("outputName");
    if (!output_name) return std::unexpected(output_name.error());
    // Either name may be none (missing or null); start_stream receives the optionals as they are.
    auto started = start_stream(context.state, std::move(*input_name), std::move(*output_name));
    if (!started) return std::unexpected(started.error());
    return null_answer;
}

CommandAnswer stop_stream_command(CommandContext& context, const CommandArgs&) {
    stop_stream(context.state);
    return null_answer;
}

// -- parameters and presets ----------------------------------------------------------------

CommandAnswer set_param_command(CommandContext& context, const CommandArgs& args) {
    // key is read before value, so a bad key is the error reported even when value is also bad.
    auto key = args.text("key");
    if (!key) return std::unexpected(key.error());
    auto value = args.number("value");
    if (!value) return std::unexpected(value.error());
    // set_param returns nothing here, so this command always answers null once both arguments are
    // read.
    set_param(context.state, *key, *value);
    return null_answer;
}

CommandAnswer get_all_params_command(CommandContext& context, const CommandArgs&) {
    // The whole parameter set is sent back as the text serialize_params produces.
    return serialize_params(get_all_params(context.state));
}

CommandAnswer list_presets_command(CommandContext& context, const CommandArgs&) {
    return json_string_array(list_presets(context.state));
}

CommandAnswer save_preset_command(CommandContext& context, const CommandArgs& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    if (auto saved = save_preset(context.state, *name); !saved) return std::unexpected(saved.error());
    return null_answer;
}

CommandAnswer load_preset_command(CommandContext& context, const CommandArgs& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    const auto loaded = load_preset(context.state, *name);
    // A preset that load_preset does not find gives an optional with no value, which answers JSON
    // null rather than rejecting the call.
    return loaded ? serialize_params(*loaded) : null_answer;
}

CommandAnswer delete_preset_command(CommandContext& context, const CommandArgs& args) {
    auto name = args.text("name");
    if (!name) return std::unexpected(name.error());
    if (auto deleted = delete_preset(context.state, *name); !deleted) return std::unexpected(deleted.error());
    return null_answer;
}

// -- meters, diagnostics, platform ---------------------------------------------------------

CommandAnswer debug_log_command(CommandContext&, const CommandArgs& args) {
    auto message = args.text("msg");
    if (!message) return std::unexpected(message.error());
    // The message is only passed to debug_log; the context is not used.
    debug_log(*message);
    return null_answer;
}

CommandAnswer get_clip_status_command(CommandContext& context, const CommandArgs&) {
    // Reads the meter through state.engine, which must be set before any meter command is served.
    return json_bool(get_clip_status(*context.state.engine));
}

CommandAnswer get_vbass_level_command(CommandContext& context, const CommandArgs&) {
    // The level is written with json_float32.
    return json_float32(get_vbass_level(*context.state.engine));
}

// The answer is the JSON-quoted platform_name.
CommandAnswer get_platform_command(CommandContext&, const CommandArgs&) { return json_string(platform_name); }

CommandAnswer true_command(CommandContext&, const CommandArgs&) { return json_bool(true); }

}  // namespace orvane
