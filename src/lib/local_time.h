#pragma once

#include <string>

namespace orvane {

// The current local date and time, written by strftime's `format`.
std::string local_time_text(const char* format);

// 2026-03-07 09:05:02
inline constexpr const char* date_time_format = "%Y-%m-%d %H:%M:%S";

}  // namespace orvane
