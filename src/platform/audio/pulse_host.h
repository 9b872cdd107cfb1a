#pragma once

// The PulseAudio backend of the audio device layer (also served by PipeWire's pulse server).
// Devices are the sinks (outputs) and the sources (inputs, monitors included); a device's
// name is its description. Every client of one host shares one connection whose main loop
// thread runs all stream callbacks; a host whose connection died opens a new one on its next
// call. A server that takes connections and does not answer them is known as such to every
// host of the process (pulse_silent_servers.h).

#include <memory>
#include <string>

#include "platform/audio/audio_device_layer.h"

namespace orvane::platform::audio {

// `application_name` goes into the connection's `application.name`, so that the program's
// own streams can be told apart from other applications' ("ORVANE").
std::unique_ptr<Host> make_pulse_host(std::string application_name = "ORVANE");

}  // namespace orvane::platform::audio
