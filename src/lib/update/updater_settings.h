#pragma once
// Where the updater looks for releases and which key their packages must be signed with.

#include <optional>
#include <string>
#include <vector>

namespace orvane::update {

struct UpdaterSettings {
    // Addresses of the release manifest, tried in order.
    std::vector<std::string> endpoints;
    // The minisign public key (base64 of its file's text) every package must verify against.
    std::string pubkey;
    // A PEM file of certificates trusted besides the system's store.
    std::optional<std::string> extra_ca_file;
};

// The compiled-in endpoint and key. When `automation` is true (the program runs under test
// automation), ORVANE_UPDATE_ENDPOINT, ORVANE_UPDATE_PUBKEY and ORVANE_UPDATE_CA replace the
// endpoint, replace the key and add a trusted certificate file; otherwise they change nothing.
UpdaterSettings updater_settings(bool automation);

}  // namespace orvane::update
