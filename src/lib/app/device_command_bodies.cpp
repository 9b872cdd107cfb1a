/*
 * Device commands: each asks the audio host for its devices and writes the result as JSON text
 * through json_text.
 */
#include "lib/app/command_bodies.h"

#include "audio/device_commands.h"
#include "lib/app/json_answer.h"
#include "session_capture/app_sessions.h"

namespace orvane {

CommandAnswer list_input_devices_command(CommandContext& context, const CommandArgs&) {
    // The input list also takes the app sessions from the session backend.
    return json_text(list_input_devices(context.audio_host, list_app_sessions(context.sessions)));
}

CommandAnswer list_output_devices_command(CommandContext& context, const CommandArgs&) {
    return json_text(list_output_devices(context.audio_host));
}

CommandAnswer get_default_devices_command(CommandContext& context, const CommandArgs&) {
    return json_text(get_default_devices(context.audio_host));
}

}  // namespace orvane
