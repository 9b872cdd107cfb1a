#include "lib/data_folder.h"

#include "lib/os_error.h"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace orvane {

namespace {

// The value of an environment variable when it names an absolute folder.
std::optional<std::filesystem::path> absolute_folder_from(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path folder(value);
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

std::expected<std::filesystem::path, std::string> data_file_path(const char* file_name) {
    auto folder = app_data_folder();
    if (!folder) return folder;
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) return std::unexpected(os_error_text(error.value()));
    return *folder / file_name;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_folder() {
    std::optional<std::filesystem::path> config = absolute_folder_from("XDG_CONFIG_HOME");
    if (!config) {
        const auto home = absolute_folder_from("HOME");
        if (!home) return std::unexpected("unknown path");
        config = *home / ".config";
    }
    return *config / "velmarin" / "ORVANE DESKTOP";
}

std::expected<std::filesystem::path, std::string> settings_file_path() { return data_file_path("settings.json"); }

std::expected<std::filesystem::path, std::string> presets_file_path() { return data_file_path("presets.json"); }

std::expected<std::filesystem::path, std::string> queue_file_path() { return data_file_path("queue.json"); }

}  // namespace orvane
