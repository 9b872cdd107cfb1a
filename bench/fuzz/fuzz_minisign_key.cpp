// minisign public keys: any text gives a key or a reason, never a fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)orvane::update::parse_minisign_public_key(text);
    return 0;
}
