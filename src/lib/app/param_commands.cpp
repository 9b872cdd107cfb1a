/*
 * Carries out the parameter and preset commands on the AppState by taking one lock at a time,
 * copying what is needed out, and releasing the lock before any file is written. store_param_value
 * finds the field's member pointer in params_fields and visits it with FieldStore, which converts
 * the double to that field's type. Every preset write works from a copy of the whole map taken
 * under the presets lock, so the file matches the map as it was at that moment.
 */
#include "lib/app/param_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "shared/diagnostics.h"
#include "shared/json_text.h"
#include "lib/stored_files.h"

namespace orvane {

namespace {

// Clamps, then casts, which cuts toward zero: 3e10 gives 2147483647 and -2.7 gives -2. NaN is
// handled first because clamp passes a NaN straight through.
std::int32_t to_int32(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(value, lowest, highest));
}

// Halfway from the largest float to the next power of two: magnitudes from here on round to
// an infinity (the halfway point itself rounds to even, which is up).
constexpr double float_rounding_limit = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;

// Visitor for the member-pointer variant in params_fields, with one overload per field type; each
// overload says whether the value was stored.
struct FieldStore {
    Params& params;
    double value;

    bool operator()(float Params::*member) const {
        // The negated comparison also refuses NaN and both infinities, because every comparison
        // with them is false.
        if (!(std::abs(value) < float_rounding_limit)) return false;
        params.*member = static_cast<float>(value);
        return true;
    }
    bool operator()(std::int32_t Params::*member) const {
        params.*member = to_int32(value);
        return true;
    }
    bool operator()(bool Params::*member) const {
        // 0.5 itself gives false, and so does NaN.
        params.*member = value > 0.5;
        return true;
    }
};

}  // namespace

bool store_param_value(Params& params, std::size_t field, double value) {
    // at() throws std::out_of_range when `field` is past the end of params_fields.
    return std::visit(FieldStore{params, value}, params_fields.at(field).member);
}

void set_param(AppState& state, std::string_view key, double value) {
    Params changed;
    {
        std::lock_guard lock(state.params->mutex);
        const auto field = params_field_index(key);
        if (!field) {
            print_diagnostic("[ORVANE] Unknown param: " + escape_control_characters(key));
        } else if (!store_param_value(state.params->params, *field, value)) {
            print_diagnostic("[ORVANE] Ignored param " + std::string(key) + ": " + json_float64(value) +
                             " is beyond the 32-bit float range; it keeps its value");
        }
        // The copy is taken under the lock, so the saver gets a consistent set even when the key
        // was unknown or the value was refused.
        changed = state.params->params;
    }
    state.settings_saver.request(changed);
}

Params get_all_params(AppState& state) {
    std::lock_guard lock(state.params->mutex);
    return state.params->params;
}

std::vector<std::string> list_presets(AppState& state) {
    std::vector<std::string> names;
    {
        std::lock_guard lock(state.presets.mutex);
        names.reserve(state.presets.map.size());
        for (const auto& [name, params] : state.presets.map) names.push_back(name);
    }
    // Sorting happens after the lock is released, so the lock is held only for the copy and the
    // result does not depend on the map's own order.
    std::sort(names.begin(), names.end());
    return names;
}

std::expected<void, std::string> save_preset(AppState& state, const std::string& name) {
    if (name.size() > preset_name_limit) {
        return std::unexpected("a preset name may be at most " + std::to_string(preset_name_limit) +
                               " bytes long; this one has " + std::to_string(name.size()));
    }
    // Params are read before the presets lock is taken, so the two locks are never held together.
    const Params current = get_all_params(state);
    PresetMap snapshot;
    {
        std::lock_guard lock(state.presets.mutex);
        // A preset of the same name is overwritten.
        state.presets.map.insert_or_assign(name, current);
        // The snapshot is written without the lock held; if the write fails, the map in memory
        // still has the change.
        snapshot = state.presets.map;
    }
    return save_presets(snapshot);
}

std::optional<Params> load_preset(AppState& state, const std::string& name) {
    Params loaded;
    {
        std::lock_guard lock(state.presets.mutex);
        const auto found = state.presets.map.find(name);
        // An unknown name returns before the params are touched.
        if (found == state.presets.map.end()) return std::nullopt;
        loaded = found->second;
    }
    {
        std::lock_guard lock(state.params->mutex);
        state.params->params = loaded;
    }
    state.settings_saver.request(loaded);
    return loaded;
}

std::expected<void, std::string> delete_preset(AppState& state, const std::string& name) {
    PresetMap snapshot;
    {
        std::lock_guard lock(state.presets.mutex);
        // Erasing a name that is absent does nothing, and the file is still rewritten from the
        // snapshot.
        state.presets.map.erase(name);
        snapshot = state.presets.map;
    }
    return save_presets(snapshot);
}

}  // namespace orvane
