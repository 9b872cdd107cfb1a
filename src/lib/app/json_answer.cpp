/*
 * Writes answers as JSON text by walking the value recursively. Strings go through
 * append_json_string and floats through json_float64 from the shared writers. Object members come
 * out in ordered_json's insertion order. json_bool and json_string_array write their simple forms
 * directly without building a JSON value.
 */
#include "lib/app/json_answer.h"

#include "shared/json_text.h"

namespace orvane {

namespace {

// Recursion depth follows the value's nesting; commas go before every element except the first.
void append_value(std::string& out, const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        // Signed and unsigned integers are written with to_string, so they never take a float
        // form.
        case nlohmann::ordered_json::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return;
        case nlohmann::ordered_json::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return;
        case nlohmann::ordered_json::value_t::number_float:
            out += json_float64(value.get<double>());
            return;
        case nlohmann::ordered_json::value_t::string:
            append_json_string(out, value.get_ref<const std::string&>());
            return;
        case nlohmann::ordered_json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                append_value(out, element);
            }
            out += ']';
            return;
        }
        case nlohmann::ordered_json::value_t::object: {
            out += '{';
            bool first = true;
            // Each key goes through the same string writer as values, so keys are also valid
            // UTF-8.
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, key);
                out += ':';
                append_value(out, member);
            }
            out += '}';
            return;
        }
        // Null, and any kind not listed above, is written as null.
        default:
            out += "null";
            return;
    }
}

}  // namespace

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string json_string_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    // An empty list gives "[]"; {"a","b"} gives ["a","b"].
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, texts[i]);
    }
    out += ']';
    return out;
}

std::string json_text(const nlohmann::ordered_json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

}  // namespace orvane
