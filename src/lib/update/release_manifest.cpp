/*
 * Parses an update server's JSON manifest into a ReleaseManifest, keeping only one platform's
 * entry. Each field is checked for presence and type, and any wrong type rejects the whole
 * manifest.
 */
#include "lib/update/release_manifest.h"

#include <nlohmann/json.hpp>

namespace orvane::update {

namespace {

using nlohmann::json;

// The string member `key`: absent gives an empty text, any other type nothing.
std::optional<std::string> optional_text(const json& object, const char* key) {
    const auto member = object.find(key);
    // Absence is not an error and gives an empty string; a present member that is not a string
    // gives nothing and so rejects the manifest.
    if (member == object.end()) return std::string();
    if (!member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

// Three outcomes: nothing when platforms or the entry is malformed, an empty inner optional when
// the platform has no entry, and the entry itself otherwise.
std::optional<std::optional<ReleaseEntry>> platform_entry(const json& manifest, std::string_view platform_key) {
    const auto platforms = manifest.find("platforms");
    // A missing platforms member is treated as malformed, not as a missing entry.
    if (platforms == manifest.end() || !platforms->is_object()) return std::nullopt;
    const auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end()) return std::optional<ReleaseEntry>();
    if (!entry->is_object()) return std::nullopt;
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
        return std::nullopt;
    }
    return std::optional<ReleaseEntry>(ReleaseEntry{url->get<std::string>(), signature->get<std::string>()});
}

}  // namespace

std::optional<ReleaseManifest> parse_release_manifest(std::string_view text, std::string_view platform_key) {
    // With no callback and exceptions turned off, bad JSON gives a discarded value instead of
    // throwing.
    const json manifest = json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
    const auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string()) return std::nullopt;
    auto parsed_version = parse_semantic_version(version->get<std::string>());
    auto notes = optional_text(manifest, "notes");
    auto pub_date = optional_text(manifest, "pub_date");
    auto entry = platform_entry(manifest, platform_key);
    // Every part is computed first and then checked together; if any one of them failed, the
    // result is nothing.
    if (!parsed_version || !notes || !pub_date || !entry) return std::nullopt;
    return ReleaseManifest{std::move(*parsed_version), std::move(*notes), std::move(*pub_date), std::move(*entry)};
}

}  // namespace orvane::update
