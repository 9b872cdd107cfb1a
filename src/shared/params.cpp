/*
 * Writes and reads Params as JSON, driven by the params_fields table: visiting each field's
 * pointer-to-member variant picks the float, bool or int32 writer or reader. The serializers walk
 * the table in order for the compact and pretty forms. Reading peeks at the first significant byte
 * to choose the object or array form, then requires every field to be set exactly once. The string
 * overload also requires that only white space follows the value.
 */
#include "shared/params.h"

#include "shared/json_text.h"

#include <bitset>
#include <cmath>
#include <limits>
#include <type_traits>

namespace orvane {

namespace {

// The reader takes no null, so a value that is not finite is written as the reader would have
// read it: an infinity as the largest float of its sign, NaN as the field's default.
float storable_float(float value, float Params::*member) {
    // A NaN is replaced by the default from a fresh Params, so a NaN angle is written as 22.5.
    if (std::isnan(value)) return Params{}.*member;
    // The largest float is written as 3.4028235e+38, which read_float32 reads back as the same
    // value.
    if (std::isinf(value)) return std::copysign(std::numeric_limits<float>::max(), value);
    return value;
}

void append_field_value(std::string& out, const Params& params, const ParamsField& field) {
    std::visit(
        [&](auto member) {
            const auto& value = params.*member;
            using Value = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, float>) {
                out += json_float32(storable_float(value, member));
            } else if constexpr (std::is_same_v<Value, bool>) {
                out += value ? "true" : "false";
            } else {
                // The remaining alternative is int32, which to_string writes as bare digits such
                // as -3, the form read_int32 accepts.
                out += std::to_string(value);
            }
        },
        field.member);
}

void append_field(std::string& out, const Params& params, const ParamsField& field, std::string_view separator) {
    append_json_string(out, field.name);
    out += separator;
    append_field_value(out, params, field);
}

JsonReader::Status read_field_value(JsonReader& reader, Params& params, const ParamsField& field) {
    return std::visit(
        [&](auto member) -> JsonReader::Status {
            auto& target = params.*member;
            using Value = std::remove_cvref_t<decltype(target)>;
            // The lambda is called at once so that `read` is the expected type of this field; only
            // one branch is instantiated for each member type.
            auto read = [&] {
                if constexpr (std::is_same_v<Value, float>) {
                    return reader.read_float32();
                } else if constexpr (std::is_same_v<Value, bool>) {
                    return reader.read_bool();
                } else {
                    return reader.read_int32();
                }
            }();
            if (!read) return std::unexpected(read.error());
            // The target is assigned only after a successful read; on an error the partly filled
            // Params is discarded.
            target = *read;
            return {};
        },
        field.member);
}

std::expected<Params, std::string> read_params_object(JsonReader& reader) {
    Params params;
    std::bitset<params_field_count> seen;
    auto status = reader.read_object([&](const std::string& key) -> JsonReader::Status {
        const auto index = params_field_index(key);
        // An unknown key is still checked as valid JSON but never counts toward `seen`.
        if (!index) return reader.skip_value();
        // Repeats are caught before the value is read, so the error offset is where the repeated
        // value starts.
        if (seen[*index]) return std::unexpected(reader.error("duplicate key \"" + key + "\""));
        seen[*index] = true;
        return read_field_value(reader, params, params_fields[*index]);
    });
    if (!status) return std::unexpected(status.error());
    for (std::size_t i = 0; i < params_field_count; ++i) {
        // This error is not built with reader.error, so it names the key but no byte offset.
        if (!seen[i]) return std::unexpected("missing key \"" + std::string(params_fields[i].name) + "\"");
    }
    return params;
}

std::expected<Params, std::string> read_params_array(JsonReader& reader) {
    Params params;
    std::size_t count = 0;
    auto status = reader.read_array([&](std::size_t index) -> JsonReader::Status {
        // The index starts at 0, so a thirteenth element has index 12 and is rejected before it is
        // read.
        if (index >= params_field_count) return std::unexpected(reader.error("more than twelve values"));
        ++count;
        return read_field_value(reader, params, params_fields[index]);
    });
    if (!status) return std::unexpected(status.error());
    // An empty array reads no element, so `count` is 0 and it fails here.
    if (count != params_field_count) return std::unexpected(reader.error("fewer than twelve values"));
    return params;
}

}  // namespace

std::optional<std::size_t> params_field_index(std::string_view key) {
    for (std::size_t i = 0; i < params_field_count; ++i) {
        if (params_fields[i].name == key) return i;
    }
    return std::nullopt;
}

std::string serialize_params(const Params& params) {
    std::string out = "{";
    for (std::size_t i = 0; i < params_field_count; ++i) {
        if (i > 0) out += ',';
        append_field(out, params, params_fields[i], ":");
    }
    out += '}';
    return out;
}

void serialize_params_pretty(std::string& out, const Params& params, int level) {
    // At level 1 the fields are indented four spaces and the closing brace two.
    const std::string field_indent(static_cast<std::size_t>(level + 1) * 2, ' ');
    out += '{';
    for (std::size_t i = 0; i < params_field_count; ++i) {
        if (i > 0) out += ',';
        out += '\n';
        out += field_indent;
        append_field(out, params, params_fields[i], ": ");
    }
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
    out += '}';
}

std::expected<Params, std::string> deserialize_params(JsonReader& reader) {
    // peek skips leading white space and gives '\0' at the end, which falls to the default error.
    switch (reader.peek()) {
        case '{': return read_params_object(reader);
        case '[': return read_params_array(reader);
        default: return std::unexpected(reader.error("expected an object or an array of parameters"));
    }
}

std::expected<Params, std::string> deserialize_params(std::string_view document) {
    JsonReader reader(document);
    auto params = deserialize_params(reader);
    if (!params) return params;
    if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
    return params;
}

}  // namespace orvane
