// Downloaded zip archives: any bytes give the archive's files or a reason, never a fault,
// the files never add up to more than the limit, and every entry name can be checked.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bench/fuzz/same_values.h"
#include "lib/update/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t limit = 1 << 20;
    const auto files = orvane::update::read_zip(std::span(data, size), limit);
    if (!files) return 0;
    std::uint64_t total = 0;
    for (const auto& file : *files) {
        total += file.data.size();
        (void)orvane::update::is_safe_entry_name(file.name);
    }
    if (total > limit) orvane::fuzz::fail("an archive that unpacked beyond its limit", std::to_string(total));
    return 0;
}
