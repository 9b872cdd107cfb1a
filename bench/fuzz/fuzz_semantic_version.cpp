// Semantic versions: the input is two version texts separated by a line break. An accepted
// version writes out to a text that reads back with the same fields, and the order of two
// versions is the same read either way round.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bench/fuzz/same_values.h"
#include "lib/update/semantic_version.h"

namespace {

using orvane::update::SemanticVersion;

void check_reads_back(const SemanticVersion& version) {
    const std::string text = version.text();
    const auto again = orvane::update::parse_semantic_version(text);
    if (!again) orvane::fuzz::fail("a version that does not read back", text);
    if (again->major != version.major || again->minor != version.minor || again->patch != version.patch ||
        again->prerelease != version.prerelease || again->build != version.build)
        orvane::fuzz::fail("a version that reads back with other fields", text);
    if (orvane::update::compare_versions(version, version) != std::strong_ordering::equal)
        orvane::fuzz::fail("a version that is not equal to itself", text);
}

std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto line_break = text.find('\n');
    const auto a = orvane::update::parse_semantic_version(text.substr(0, line_break));
    if (a) check_reads_back(*a);
    if (line_break == std::string_view::npos) return 0;
    const auto b = orvane::update::parse_semantic_version(text.substr(line_break + 1));
    if (!a || !b) return 0;
    check_reads_back(*b);
    if (orvane::update::compare_versions(*a, *b) != reversed(orvane::update::compare_versions(*b, *a)))
        orvane::fuzz::fail("two versions whose order depends on which comes first", a->text() + " " + b->text());
    return 0;
}
