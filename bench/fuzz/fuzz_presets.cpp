// presets.json: any text the reader accepts gives a preset map that the program writes out
// again and reads back unchanged, every name with the same parameters.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bench/fuzz/same_values.h"
#include "lib/stored_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto presets = orvane::parse_presets_document(text);
    if (!presets) return 0;
    const std::string written = orvane::presets_document(*presets);
    const auto again = orvane::parse_presets_document(written);
    if (!again) orvane::fuzz::fail("presets.json that the program wrote does not read back", written);
    if (again->size() != presets->size()) orvane::fuzz::fail("presets.json reads back with other names", written);
    for (const auto& [name, params] : *presets) {
        const auto found = again->find(name);
        if (found == again->end()) orvane::fuzz::fail("presets.json reads back without a name", written);
        if (!orvane::fuzz::same_params(params, found->second))
            orvane::fuzz::fail("presets.json reads back with other values", written);
    }
    return 0;
}
