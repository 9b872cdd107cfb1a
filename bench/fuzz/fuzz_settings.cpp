// settings.json: any text the reader accepts gives Params that the program writes out again
// and reads back unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bench/fuzz/same_values.h"
#include "shared/params.h"
#include "lib/stored_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto params = orvane::deserialize_params(text);
    if (!params) return 0;
    const std::string written = orvane::settings_document(*params);
    const auto again = orvane::deserialize_params(std::string_view(written));
    if (!again) orvane::fuzz::fail("settings.json that the program wrote does not read back", written);
    if (!orvane::fuzz::same_params(*params, *again))
        orvane::fuzz::fail("settings.json reads back with other values", written);
    return 0;
}
