#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Full Unicode case mappings of UTF-8 text, independent of the user's locale (a Turkish
// locale must not turn "i" into "İ"). Bytes that are not valid UTF-8 become U+FFFD.

// The lower case of every character ("İ" gives "i̇", "Σ" at a word's end gives "ς").
std::string to_lower_case(std::string_view utf8);

// The first character in upper case, which may be several characters ("ß" gives "SS"),
// followed by the rest of the text unchanged.
std::string with_upper_first_character(std::string_view utf8);

}  // namespace orvane
