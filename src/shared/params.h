#pragma once

// The twelve engine parameters that the user controls, and their two JSON forms. The field
// order is also the order of the JSON keys, of the array form and of the engine's parameter
// arguments.

#include "shared/json_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace orvane {

struct Params {
    float angle = 22.5f;            // degrees, 10 to 45 on the page
    float distance = 0.6f;          // metres, 0.3 to 1.5
    float expansion = 0.5f;         // 0 to 1
    float clarity = 0.0f;           // decibels, -6 to 6
    std::int32_t mode = 0;          // 0 near, 1 far
    bool bypass = false;
    std::int32_t head_size = 1;     // 0 small, 1 medium, 2 large
    bool v_bass_on = false;
    float v_bass_freq = 80.0f;      // Hz, 40 to 150
    float v_bass_weight = 0.35f;    // 0 to 1
    bool mid_comp_on = false;
    float mid_comp_amount = 0.0f;   // 0 to 1

    bool operator==(const Params&) const = default;
};

// The output callback copies Params under a try-lock: the copy must never allocate.
static_assert(std::is_trivially_copyable_v<Params>);

// One field: its JSON key and where it lives in Params. std::visit over `member` gives the
// field's type.
struct ParamsField {
    std::string_view name;
    std::variant<float Params::*, std::int32_t Params::*, bool Params::*> member;
};

inline constexpr std::size_t params_field_count = 12;

// The fields in declared order.
inline constexpr std::array<ParamsField, params_field_count> params_fields = {{
    {"angle", &Params::angle},
    {"distance", &Params::distance},
    {"expansion", &Params::expansion},
    {"clarity", &Params::clarity},
    {"mode", &Params::mode},
    {"bypass", &Params::bypass},
    {"head_size", &Params::head_size},
    {"v_bass_on", &Params::v_bass_on},
    {"v_bass_freq", &Params::v_bass_freq},
    {"v_bass_weight", &Params::v_bass_weight},
    {"mid_comp_on", &Params::mid_comp_on},
    {"mid_comp_amount", &Params::mid_comp_amount},
}};

// The field number (0 to 11) of a JSON key, compared exactly; nullopt for any other key.
std::optional<std::size_t> params_field_index(std::string_view key);

// Both forms always read back: a float that is not finite is written as the largest float of
// its sign (for an infinity) or as the field's default (for NaN), never as null.

// The compact form: {"angle":22.5,"distance":0.6,...} with no white space at all.
std::string serialize_params(const Params& params);

// Appends the pretty form at indentation `level` (two spaces a level): the opening brace, each
// field on its own line at level + 1, then a line break and the closing brace at `level`.
// Nothing follows the closing brace.
void serialize_params_pretty(std::string& out, const Params& params, int level);

// Reads one Params value (an object with all twelve keys, or an array of twelve values) at the
// reader's position. Unknown keys are skipped, a repeated key is an error; integer fields take
// only integers that fit 32 bits; float fields take any number, read directly as float, with
// a magnitude beyond the float range read as the largest float of its sign.
std::expected<Params, std::string> deserialize_params(JsonReader& reader);

// A whole document holding one Params value, with only white space after it.
std::expected<Params, std::string> deserialize_params(std::string_view document);

}  // namespace orvane
