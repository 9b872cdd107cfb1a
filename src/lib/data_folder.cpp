/*
 * Builds the paths of the stored files under the user's config folder. app_data_folder only
 * computes the path from the environment. Each file lookup also creates the folder chain with
 * private modes and clears away leftover temporary files before it adds the file name.
 */
#include "lib/data_folder.h"

#include "lib/os_error.h"
#include "lib/text_file.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace orvane {

namespace {

// The value of an environment variable when it names an absolute folder.
std::optional<std::filesystem::path> absolute_folder_from(const char* variable) {
    const char* value = std::getenv(variable);
    // An empty value counts as unset, the same as a missing one.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path folder(value);
    // A relative value is ignored rather than resolved against the working directory.
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

constexpr std::array<std::string_view, 3> stored_file_names{"settings.json", "presets.json", "queue.json"};

// Creates every missing folder on the way to `folder`, each readable by the user alone: the
// folder tells what the user listens to. Existing folders keep their mode.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder) {
    std::error_code error;
    // A folder that already exists is accepted as it is, with no walk and no change of mode.
    if (std::filesystem::is_directory(folder, error)) return {};
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // EEXIST is expected for the root and for existing parents; any other error stops the
        // walk. Example: for /home/u/.config/x, only the missing tail of the path is created.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
    }
    // Catches a part that exists but is a file, which mkdir reports only as EEXIST.
    if (!std::filesystem::is_directory(folder, error)) return std::unexpected(os_error_text(ENOTDIR));
    return {};
}

std::expected<std::filesystem::path, std::string> data_file_path(const char* file_name) {
    auto folder = app_data_folder();
    if (!folder) return folder;
    if (auto created = create_private_folders(*folder); !created) return std::unexpected(created.error());
    remove_abandoned_temporary_files(*folder, stored_file_names);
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
