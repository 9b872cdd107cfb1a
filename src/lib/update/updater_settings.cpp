/*
 * Builds the updater's settings: the compiled-in manifest address and public key, which under
 * automation non-empty environment variables may replace or extend.
 */
#include "lib/update/updater_settings.h"

#include <cstdlib>
#include <string_view>

namespace orvane::update {

namespace {

// The compiled-in manifest address, used as the only endpoint unless automation replaces it.
constexpr std::string_view release_manifest_address = "https://updates.velmarin.com/updates/orvane-desktop.json";

// The project's minisign public key (key id 381F6E7605CCC0E), base64 of its file's text.
constexpr std::string_view release_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzgxRjZFNzYwNUNDQzBFClJXUU96RnhnNS9hQkF4UjB2MTk4Wi85TUdLaGw0"
    "cGk0R0JQNXRnemtEY1lPa1pWWFRUUFdHSE44Cg==";

const char* non_empty_variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one are treated alike, so setting a variable to "" keeps the
    // compiled-in value.
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

UpdaterSettings updater_settings(bool automation) {
    UpdaterSettings settings{.endpoints = {std::string(release_manifest_address)},
                             .pubkey = std::string(release_public_key),
                             .extra_ca_file = std::nullopt};
    if (!automation) return settings;
    // The whole endpoint list is replaced by this single address.
    if (const char* endpoint = non_empty_variable("ORVANE_UPDATE_ENDPOINT")) settings.endpoints = {endpoint};
    if (const char* pubkey = non_empty_variable("ORVANE_UPDATE_PUBKEY")) settings.pubkey = pubkey;
    if (const char* ca_file = non_empty_variable("ORVANE_UPDATE_CA")) settings.extra_ca_file = ca_file;
    return settings;
}

}  // namespace orvane::update
