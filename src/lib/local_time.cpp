/*
 * Formats the current local time with strftime into a fixed buffer; a result that does not fit
 * comes back empty.
 */
#include "lib/local_time.h"

#include <ctime>

namespace orvane {

std::string local_time_text(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128];
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, length);
}

}  // namespace orvane
