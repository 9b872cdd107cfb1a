/*
 * Reads ORVANE_SOUND_SERVER to choose the tests' sound server, and turns a choice back into the
 * name that selects it.
 */
#include "sound_server_choice.h"

#include <cstdlib>
#include <string_view>

namespace orvane::test {

std::expected<SoundServer, std::string> chosen_sound_server() {
    const char* value = std::getenv("ORVANE_SOUND_SERVER");
    // An unset variable becomes an empty name, so it falls to pulseaudio just as an empty value
    // does.
    const std::string_view name = value ? value : "";
    if (name.empty() || name == "pulseaudio") return SoundServer::pulseaudio;
    if (name == "pipewire") return SoundServer::pipewire;
    return std::unexpected("ORVANE_SOUND_SERVER names no known sound server: '" + std::string(name) +
                           "' (pulseaudio or pipewire)");
}

const char* sound_server_name(SoundServer server) {
    // Only pipewire is singled out; every other value gives "pulseaudio".
    return server == SoundServer::pipewire ? "pipewire" : "pulseaudio";
}

}  // namespace orvane::test
