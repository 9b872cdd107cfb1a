#pragma once

// The sound servers that took a connection and never answered it, known to the whole process:
// every host shares this knowledge (the audio thread makes a host of its own for each start),
// so that such a server holds the program up once, not once per host.

#include <expected>
#include <memory>
#include <string>

#include "platform/audio/pulse_connection.h"

namespace orvane::platform::audio {

// The error of every connect while the server is known to be silent.
inline constexpr const char* kServerSilent = "The sound server takes connections but does not answer";

// A ready connection to the server that the environment names (PULSE_SERVER, or libpulse's own
// choice without it). A server not known to be silent is waited for at most the answer limit.
// One that took the connection and did not answer it in that time is known to be silent: until
// that connection is answered, every call fails at once with kServerSilent and makes no new
// connection, while the unanswered one goes on waiting in the background; the first call after
// it was answered gets it. When it fails instead, the next call connects anew, without waiting.
// Any thread; one connect at a time, so that concurrent callers learn of a silent server from
// the first.
std::expected<std::shared_ptr<PulseConnection>, std::string> connect_unless_silent(const std::string& application_name);

}  // namespace orvane::platform::audio
