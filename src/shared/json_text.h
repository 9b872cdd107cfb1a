#pragma once

// The program's own JSON text: number forms that match its stored files and answers byte for
// byte, and a string writer that always produces valid UTF-8.

#include <string>
#include <string_view>

namespace orvane {

// A 32-bit float: null when not finite, 0.0 / -0.0 for zeros, otherwise the fewest digits that
// read back as the same float, in plain notation when the decimal exponent of the first digit
// is from -6 to 12 (80.0, 22.5, 0.000001) and in scientific notation with a signed exponent
// otherwise (1e+13, 1.5e-7, 3.4028235e+38).
std::string json_float32(float value);

// A 64-bit float: null when not finite, 0.0 / -0.0 for zeros, otherwise the shortest digits
// that read back as the same double, in plain notation with at least one digit after the
// point when 1e-5 <= |value| < 1e16, and in scientific notation with a signed exponent
// otherwise (1e+16, 1.5e-7).
std::string json_float64(double value);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD (one replacement for each maximal
// ill-formed subpart, as Unicode recommends). Valid text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// Appends `text` as a JSON string, quotes included: the text is first made valid UTF-8, then a
// quotation mark and a backslash get a backslash, U+0000..U+001F become \b \t \n \f \r or
// \u00xx (lower-case hex), and every other character is written as its UTF-8 bytes.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string (see append_json_string).
std::string json_string(std::string_view text);

}  // namespace orvane
