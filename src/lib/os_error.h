#pragma once

// The system's description of an error number, in the form the program passes on:
// "No such file or directory (os error 2)".

#include <cstring>
#include <string>

namespace orvane {

inline std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace orvane
