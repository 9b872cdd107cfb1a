#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvane {

struct FriendlyName {
    std::string_view key;  // a lower-case executable stem
    std::string_view display_name;
};

// The known applications, searched in this order: first the names that the program has always
// shipped, then the executables that the same applications (and a few others) have on Linux.
std::span<const FriendlyName> friendly_name_table();

// The lower-case file name with every trailing ".exe" removed ("Setup.exe.exe" gives "setup").
std::string executable_stem(std::string_view file_name);

// The display name of an executable's file name (no folders): the table's name for its stem,
// else the stem with its first character in upper case ("MyPlayer" gives "Myplayer"), else
// "Unknown". Never empty.
std::string friendly_app_name(std::string_view file_name);

}  // namespace orvane
