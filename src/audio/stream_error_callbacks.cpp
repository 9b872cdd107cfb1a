#include "audio/stream_error_callbacks.h"

#include "shared/diagnostics.h"

namespace orvane {

// A stream error happens once per stream, so its one line is its own rate limit; the line
// is built and written here, outside the data path.
void on_input_stream_error(const std::string& message) {
    print_diagnostic("[ORVANE input] " + escape_control_characters(message));
}

void on_output_stream_error(const std::string& message) {
    print_diagnostic("[ORVANE output] " + escape_control_characters(message));
}

}  // namespace orvane
