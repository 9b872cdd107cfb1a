/*
 * Lower-cases UTF-8 text, or upper-cases only its first character, through ICU UnicodeString with
 * the root locale. Each function converts the text to UTF-16, applies the mapping and converts
 * back to UTF-8.
 */
#include "session_capture/unicode_case.h"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace orvane {
namespace {

icu::UnicodeString from_utf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string to_lower_case(std::string_view utf8) {
    icu::UnicodeString text = from_utf8(utf8);
    return to_utf8(text.toLower(icu::Locale::getRoot()));
}

std::string with_upper_first_character(std::string_view utf8) {
    const icu::UnicodeString text = from_utf8(utf8);
    if (text.isEmpty()) return {};
    // U16_LENGTH is 2 for a character outside the BMP, so its surrogate pair is never split.
    const int32_t first_length = U16_LENGTH(text.char32At(0));
    icu::UnicodeString first(text, 0, first_length);
    first.toUpper(icu::Locale::getRoot());
    // The rest starts after the first character's code units and is copied without change.
    return to_utf8(first) + to_utf8(icu::UnicodeString(text, first_length));
}

}  // namespace orvane
