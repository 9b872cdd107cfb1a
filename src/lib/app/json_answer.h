#pragma once

// Answers of the commands as JSON text, written by the program's own writers: key order as
// built, the program's number forms, and strings always valid UTF-8 (text from the file
// system or the sound server that is not is repaired, never refused).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane {

inline constexpr const char* null_answer = "null";

std::string json_bool(bool value);

// ["a","b",...]
std::string json_string_array(const std::vector<std::string>& texts);

// Any value; numbers that are integers are written as integers, others as 64-bit floats.
std::string json_text(const nlohmann::ordered_json& value);

}  // namespace orvane
