#pragma once

// The small commands that change no state: the page's own diagnostic lines, the engine's two
// meters and the platform name.

#include <string_view>

#include "shared/engine_handle.h"

namespace orvane {

// `debug_log`: "[JS] " and the message on standard error, as one line: control characters
// in the message are escaped, so the page cannot break or forge lines.
void debug_log(std::string_view message);

// `get_clip_status`: whether the engine's clip light is on; false without an engine. Waits
// for the engine lock.
bool get_clip_status(EngineHandle& engine);

// `get_vbass_level`: the engine's sub-bass level meter, 0 to 1; 0 without an engine. Waits
// for the engine lock.
float get_vbass_level(EngineHandle& engine);

// `get_platform`: the platform the page adapts its help text to.
inline constexpr std::string_view platform_name = "linux";

}  // namespace orvane
