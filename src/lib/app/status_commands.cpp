/*
 * Small read-only commands: each meter read holds the engine lock for one call and answers a
 * neutral value when there is no engine.
 */
#include "lib/app/status_commands.h"

#include <string>

#include "dsp/orvane_dsp.h"
#include "shared/diagnostics.h"

namespace orvane {

void debug_log(std::string_view message) { print_diagnostic("[JS] " + escape_control_characters(message)); }

bool get_clip_status(EngineHandle& engine) {
    const auto access = engine.lock();
    // Any nonzero clip value counts as on.
    return access.engine() != nullptr && orvane_get_clip(access.engine()) != 0;
}

float get_vbass_level(EngineHandle& engine) {
    const auto access = engine.lock();
    return access.engine() != nullptr ? orvane_get_vbass_level(access.engine()) : 0.0f;
}

}  // namespace orvane
