// queue.json: any text the reader accepts gives paths that the program writes out again and
// reads back unchanged, in the same order.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bench/fuzz/same_values.h"
#include "shared/json_text.h"
#include "lib/stored_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto paths = orvane::parse_queue_document(text);
    if (!paths) return 0;
    for (const auto& path : *paths) {
        if (!orvane::is_valid_utf8(path)) orvane::fuzz::fail("queue.json gave a path that is no UTF-8", path);
    }
    const std::string written = orvane::queue_document(*paths);
    const auto again = orvane::parse_queue_document(written);
    if (!again) orvane::fuzz::fail("queue.json that the program wrote does not read back", written);
    if (*again != *paths) orvane::fuzz::fail("queue.json reads back with other paths", written);
    return 0;
}
