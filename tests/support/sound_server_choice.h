#pragma once

#include <expected>
#include <string>

namespace orvane::test {

// The sound servers the system tests run on; both speak the PulseAudio protocol to the program.
enum class SoundServer { pulseaudio, pipewire };

// The server that ORVANE_SOUND_SERVER names: "pulseaudio" (also when it is unset or empty) or
// "pipewire"; any other value is an error that names it.
std::expected<SoundServer, std::string> chosen_sound_server();

const char* sound_server_name(SoundServer server);

}  // namespace orvane::test
