#pragma once

// The error callbacks of the audio thread's two streams: each prints one line with the
// layer's text of the failure and does nothing else; the stream is neither stopped nor
// rebuilt. They run on the layer's stream thread, at most once per stream.

#include <string>

#include "shared/realtime.h"

namespace orvane {

// "[ORVANE input] {message}"
ORVANE_REALTIME void on_input_stream_error(const std::string& message);

// "[ORVANE output] {message}"
ORVANE_REALTIME void on_output_stream_error(const std::string& message);

}  // namespace orvane
