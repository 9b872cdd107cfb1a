// The release manifest an update server answers with: any answer gives a manifest or nothing,
// and the version of an accepted one writes out to a text that reads back the same.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bench/fuzz/same_values.h"
#include "lib/update/release_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto manifest = orvane::update::parse_release_manifest(text, "linux-x86_64");
    if (!manifest) return 0;
    const std::string version = manifest->version.text();
    const auto again = orvane::update::parse_semantic_version(version);
    if (!again) orvane::fuzz::fail("the manifest's version does not read back", version);
    if (orvane::update::compare_versions(*again, manifest->version) != std::strong_ordering::equal)
        orvane::fuzz::fail("the manifest's version reads back as another", version);
    return 0;
}
