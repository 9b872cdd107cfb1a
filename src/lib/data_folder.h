#pragma once

// Where the program keeps its stored files: $XDG_CONFIG_HOME (or $HOME/.config when that is
// unset, empty or relative), then "velmarin/ORVANE DESKTOP". The environment is read afresh at
// every lookup.

#include <expected>
#include <filesystem>
#include <string>

namespace orvane {

// Only forms the path; creates nothing. Fails with "unknown path" when neither variable gives
// an absolute folder.
std::expected<std::filesystem::path, std::string> app_data_folder();

// Each lookup first creates the data folder with all missing parents (each private to the
// user, 0700), removes the temporary files that ended processes left beside the stored files,
// then names the file in it. A failed creation gives the system's message as "{} (os error {})".
std::expected<std::filesystem::path, std::string> settings_file_path();
std::expected<std::filesystem::path, std::string> presets_file_path();
std::expected<std::filesystem::path, std::string> queue_file_path();

}  // namespace orvane
