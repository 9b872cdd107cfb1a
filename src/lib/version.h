#pragma once

#include <string_view>

namespace orvane {

// The program's version, from the project's build description.
inline constexpr std::string_view program_version = ORVANE_VERSION;

}  // namespace orvane
