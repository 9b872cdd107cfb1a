#pragma once
// Semantic versions ("1.0.1", "2.0.0-beta.2+build.5"), ordered as semver.org says: numbers
// by value, a pre-release below its release, pre-release fields compared one by one (numeric
// ones as numbers and below alphanumeric ones), build metadata ignored.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::update {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;
    std::string build;

    // The version written out again, without a leading "v".
    std::string text() const;
};

// One leading "v" is allowed. Anything else that is not a semantic version gives nothing
// (missing parts, leading zeros, empty fields, characters outside [0-9A-Za-z-]).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace orvane::update
