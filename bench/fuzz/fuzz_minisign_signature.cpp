// minisign signature files, as an update server sends them, checked against one fixed key
// over fixed data: any text verifies or gives a reason, never a fault. The seeds hold real
// signatures made with that key over that data, so that the runs reach the verification.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "lib/update/minisign.h"

namespace {

constexpr std::string_view signed_data = "ORVANE release package\n";
constexpr std::string_view public_key = "RWQNHJcoT5LGvM5yaSRzZ3aQ6SKXHPXjV+WAGGWNqPX8roqTvHEHrD/f";

const orvane::update::MinisignPublicKey& key() {
    static const auto parsed = orvane::update::parse_minisign_public_key(public_key);
    if (!parsed) {
        std::fprintf(stderr, "the target's own key does not read: %s\n", parsed.error().c_str());
        std::abort();
    }
    return *parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view signature(reinterpret_cast<const char*>(data), size);
    const auto bytes = std::as_bytes(std::span(signed_data));
    const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    (void)orvane::update::verify_minisign(message, signature, key());
    return 0;
}
