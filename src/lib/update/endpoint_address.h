#pragma once
// The placeholders an update endpoint may hold, replaced by what describes this build.

#include <string>
#include <string_view>

namespace orvane::update {

struct EndpointValues {
    std::string current_version;  // "1.0.0"
    std::string target;           // "linux"
    std::string arch;             // "x86_64"
    std::string bundle_type;      // "installer"
};

// `address` with every "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}"
// replaced, also in their percent-encoded forms ("%7B%7Btarget%7D%7D", hex digits in either
// case). The rest of the address is left as it is.
std::string fill_endpoint_placeholders(std::string_view address, const EndpointValues& values);

}  // namespace orvane::update
