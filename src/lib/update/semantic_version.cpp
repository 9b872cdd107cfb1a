/*
 * Parses, prints and orders semantic versions. parse_semantic_version drops one leading 'v', then
 * takes the build part after the first '+', then the pre-release after the first '-', and finally
 * needs exactly three numeric core fields. Each step shortens the text, so each later search sees
 * only what is left. compare_versions orders by the numeric core and then by the pre-release
 * fields, one by one through compare_prerelease_field, and never looks at the build part.
 */
#include "lib/update/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace orvane::update {

namespace {

bool is_digits(std::string_view field) {
    return !field.empty() && std::ranges::all_of(field, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view field) {
    return !field.empty() && std::ranges::all_of(field, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::optional<std::uint64_t> parse_number(std::string_view field) {
    // A leading zero is refused unless the field is the single digit "0", so "07" gives nothing
    // but "0" gives 0.
    if (!is_digits(field) || (field.size() > 1 && field[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // from_chars reports result_out_of_range for digit strings above the uint64_t maximum, so such
    // a field also gives nothing.
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

// Always returns at least one field, and empty ones are kept: "" gives one empty field and "1..2"
// gives "1", "" and "2". Callers rely on this to reject empty fields.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

std::strong_ordering compare_prerelease_field(const std::string& a, const std::string& b) {
    const bool a_numeric = is_digits(a);
    const bool b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // Both fields are known to have no leading zero, so the one with more digits is larger:
        // "9" < "10". Fields of equal length compare digit by digit as text.
        if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
        return a.compare(b) <=> 0;
    }
    // A numeric field ranks below an alphanumeric one, so "1" < "alpha".
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::string SemanticVersion::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // The first pre-release field follows a '-' and the rest follow '.', so {"rc", "1"} is written
    // as "-rc.1".
    for (std::size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
    if (!build.empty()) out += "+" + build;
    return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    SemanticVersion version;
    // A '+' with nothing after it yields one empty field, which is_identifier rejects.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        for (const auto field : split(build, '.')) {
            if (!is_identifier(field)) return std::nullopt;
        }
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // The build part is already cut off here, so this '-' starts the pre-release. Later '-'
    // characters stay inside its fields: "1.0.0-x-y" has the single field "x-y".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (const auto field : split(text.substr(dash + 1), '.')) {
            // Numeric pre-release fields must have no leading zero ("01" fails). This is also what
            // lets compare_prerelease_field order them by length.
            if (!is_identifier(field) || (is_digits(field) && !parse_number(field))) return std::nullopt;
            version.prerelease.emplace_back(field);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = parse_number(core[0]);
    const auto minor = parse_number(core[1]);
    const auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) {
        return order;
    }
    if (a.prerelease.empty() && b.prerelease.empty()) return std::strong_ordering::equal;
    // With equal cores, a version without a pre-release ranks above one with a pre-release.
    if (a.prerelease.empty()) return std::strong_ordering::greater;  // 1.0.0 > 1.0.0-rc.1
    if (b.prerelease.empty()) return std::strong_ordering::less;
    const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_prerelease_field(a.prerelease[i], b.prerelease[i]); order != 0) return order;
    }
    // When all shared fields are equal, the longer list is larger: 1.0.0-alpha < 1.0.0-alpha.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace orvane::update
