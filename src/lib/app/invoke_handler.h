#pragma once

// The command dispatcher: every call of the page arrives here by name, with its argument
// object as JSON text.

#include <string_view>

#include "lib/app/command_context.h"
#include "webview/reply.h"

namespace orvane {

// Handles one call on the calling (main) thread: matches `name` exactly against the command
// table, reads the arguments, runs the body and answers through `reply` before it returns
// (open_audio_files answers once its dialog is closed).
// An argument error rejects the call without running the body; an exception thrown by the
// body rejects it with the exception's text. Returns false, without answering, for a name
// that is no command (the window then rejects it with "Command {} not found").
bool invoke_handler(CommandContext& context, std::string_view name, std::string_view args_json,
                    const webview::Reply& reply);

}  // namespace orvane
