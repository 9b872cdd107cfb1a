// Update endpoints: any address gets its placeholders filled without a fault, and an address
// that holds no brace and no percent sign comes back exactly as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bench/fuzz/same_values.h"
#include "lib/update/endpoint_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    const orvane::update::EndpointValues values{"1.0.0", "linux", "x86_64", "installer"};
    const std::string filled = orvane::update::fill_endpoint_placeholders(address, values);
    if (address.find_first_of("{}%") == std::string_view::npos && filled != address)
        orvane::fuzz::fail("an address without placeholders that changed", filled);
    return 0;
}
