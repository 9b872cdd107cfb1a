/*
 * Checks that fill_endpoint_placeholders swaps each known {{name}} placeholder for its value,
 * whether it is written literally or with percent-encoded braces in either hex case. Repeated
 * placeholders are each filled. Unknown names, unclosed braces and upper-case names are left as
 * they are.
 */
#include "lib/update/endpoint_address.h"

#include <gtest/gtest.h>

namespace orvane::update {
namespace {

TEST(EndpointAddress, PlaceholdersAreFilledInBothForms) {
    const EndpointValues values{.current_version = "1.0.0", .target = "linux", .arch = "x86_64",
                                .bundle_type = "installer"};
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/updates/orvane-desktop.json", "https://h/updates/orvane-desktop.json"},
        {"https://h/{{target}}/{{arch}}/{{current_version}}?b={{bundle_type}}",
         "https://h/linux/x86_64/1.0.0?b=installer"},
        {"https://h/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d", "https://h/linux-x86_64"},
        {"https://h/{{target}}{{target}}", "https://h/linuxlinux"},
        {"https://h/{{unknown}}/{{target}/%7B%7Barch", "https://h/{{unknown}}/{{target}/%7B%7Barch"},
        {"https://h/%7B%7BTARGET%7D%7D", "https://h/%7B%7BTARGET%7D%7D"},
    };
    // Each pair is the address given and the exact text expected back; the address is printed when
    // a case fails.
    for (const auto& [address, filled] : cases) {
        EXPECT_EQ(fill_endpoint_placeholders(address, values), filled) << address;
    }
}

}  // namespace
}  // namespace orvane::update
