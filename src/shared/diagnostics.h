#pragma once

// Diagnostic lines on standard error: one line each, text from outside kept on its line, and
// the elapsed-milliseconds suffix "  t={}ms".

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Writes `line` and a line break to standard error in one write.
void print_diagnostic(std::string_view line);

// `text` with every control character (U+0000..U+001F and U+007F) written as \n, \r, \t or
// \xHH and ill-formed UTF-8 replaced by U+FFFD, so that names and messages from outside
// (device names, the page's messages) can neither break a line nor drive a terminal.
std::string escape_control_characters(std::string_view text);

// The time since a start point, in whole milliseconds (fractions cut off).
class ElapsedTime {
public:
    ElapsedTime() : start_(std::chrono::steady_clock::now()) {}

    std::int64_t milliseconds() const;

    // "  t=" followed by milliseconds() and "ms".
    std::string suffix() const;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace orvane
