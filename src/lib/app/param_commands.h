#pragma once

// The parameter and preset commands: they change the shared Params and the preset map and
// write settings.json and presets.json; none of them calls the engine, which picks the
// parameters up on its next block. No command here holds params and presets at once.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/app_state.h"
#include "shared/params.h"

namespace orvane {

// Stores `value` into field number `field` (params_fields order) by the field's type: floats
// take the nearest 32-bit float, integers the value clamped to 32 bits and cut toward zero
// (NaN gives 0), flags whether it is above 0.5. A value beyond the 32-bit float range is not
// stored into a float field (it would turn into an infinity, which the stored files cannot
// hold): the field keeps its value and the result is false.
bool store_param_value(Params& params, std::size_t field, double value);

// `set_param`: changes one field ("[ORVANE] Unknown param: {}" for a key that names none) at
// once, and has settings.json rewritten, also when nothing changed. The write is left to the
// state's SettingsSaver, outside the params lock, which the output callback must find free: a
// single change is written before the command answers, a drag's stream of calls is folded
// into few writes that it does not wait for.
void set_param(AppState& state, std::string_view key, double value);

// `get_all_params`: a copy of the current Params.
Params get_all_params(AppState& state);

// `list_presets`: every preset name in ascending byte order.
std::vector<std::string> list_presets(AppState& state);

// The longest preset name taken, in bytes: far above what the page lets one type, small enough
// that no name can swell presets.json.
inline constexpr std::size_t preset_name_limit = 256;

// `save_preset`: the current Params under `name` (exactly as given), then presets.json. A name
// longer than preset_name_limit is refused with a text saying so, and nothing is stored. A
// presets.json that is left as it is (see load_presets) fails the command with save_presets'
// text; the preset is kept in memory for the run.
std::expected<void, std::string> save_preset(AppState& state, const std::string& name);

// `load_preset`: the preset becomes the current Params and, through the SettingsSaver,
// settings.json; none (and nothing changes) when no preset has that name.
std::optional<Params> load_preset(AppState& state, const std::string& name);

// `delete_preset`: removes the preset if there is one and rewrites presets.json either way;
// fails like save_preset when presets.json is left as it is.
std::expected<void, std::string> delete_preset(AppState& state, const std::string& name);

}  // namespace orvane
