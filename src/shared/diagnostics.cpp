/*
 * Writes diagnostic lines to standard error and escapes outside text so it prints as one safe
 * line. ElapsedTime measures on the steady clock from the moment it is constructed.
 */
#include "shared/diagnostics.h"

#include "shared/json_text.h"

#include <cstdio>

namespace orvane {

void print_diagnostic(std::string_view line) {
    // The line break is appended before writing, so one fwrite call emits both.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string escape_control_characters(std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string out;
    // Ill-formed bytes are replaced first, so the loop only has to escape single control bytes;
    // bytes of multibyte characters pass unchanged.
    for (const char c : to_valid_utf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            // The high nibble, then the low one: byte 0x1B gives "\x1b".
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::int64_t ElapsedTime::milliseconds() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    // duration_cast truncates, so 1.9 ms gives 1.
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

std::string ElapsedTime::suffix() const { return "  t=" + std::to_string(milliseconds()) + "ms"; }

}  // namespace orvane
