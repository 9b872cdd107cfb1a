#pragma once
// Starts a program that outlives this one: in a session of its own, with no descriptor of
// ours but standard input, output and error on /dev/null, and the default signal handling.

#include <expected>
#include <string>

namespace orvane::platform::update {

// Runs `executable` (no arguments) with `working_folder` as its current folder. Fails with the
// system's description when it could not be started.
std::expected<void, std::string> start_detached(const std::string& executable, const std::string& working_folder);

}  // namespace orvane::platform::update
