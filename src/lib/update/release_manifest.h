#pragma once
// The release manifest an update server answers with:
//   {"version": "1.0.1", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}, ...}}

#include <optional>
#include <string>
#include <string_view>

#include "lib/update/semantic_version.h"

namespace orvane::update {

struct ReleaseEntry {
    std::string url;        // the package's download address
    std::string signature;  // base64 text of the package's minisign signature file
};

struct ReleaseManifest {
    SemanticVersion version;
    std::string notes;     // empty when absent
    std::string pub_date;  // empty when absent
    // The entry of the platform asked for; absent when the manifest has none for it.
    std::optional<ReleaseEntry> entry;
};

// Nothing when `json` is not such an object: not JSON, no semantic `version`, `notes` or
// `pub_date` present but not strings, `platforms` not an object, or the entry of `platform_key`
// present without string `url` and `signature`.
std::optional<ReleaseManifest> parse_release_manifest(std::string_view json, std::string_view platform_key);

}  // namespace orvane::update
