#include "shared/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace orvane {

namespace {

// The shortest round-trip digits of a finite non-zero number and the decimal exponent of the
// first digit: digits "15", exponent -7 for 1.5e-7.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

template <typename Float>
DecimalDigits shortest_digits(Float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    DecimalDigits decimal;
    std::size_t pos = 0;
    if (text[pos] == '-') {
        decimal.negative = true;
        ++pos;
    }
    const std::size_t e = text.find('e', pos);
    for (std::size_t i = pos; i < e; ++i) {
        if (text[i] != '.') decimal.digits += text[i];
    }
    std::size_t exponent_pos = e + 1;
    if (text[exponent_pos] == '+') ++exponent_pos;
    std::from_chars(text.data() + exponent_pos, text.data() + text.size(), decimal.exponent);
    return decimal;
}

void append_plain(std::string& out, const DecimalDigits& decimal) {
    const auto& digits = decimal.digits;
    const int count = static_cast<int>(digits.size());
    if (decimal.exponent >= 0) {
        const int integer_digits = decimal.exponent + 1;
        if (count <= integer_digits) {
            out += digits;
            out.append(static_cast<std::size_t>(integer_digits - count), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(integer_digits));
            out += '.';
            out.append(digits, static_cast<std::size_t>(integer_digits));
        }
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-decimal.exponent - 1), '0');
        out += digits;
    }
}

void append_scientific(std::string& out, const DecimalDigits& decimal) {
    out += decimal.digits[0];
    if (decimal.digits.size() > 1) {
        out += '.';
        out.append(decimal.digits, 1);
    }
    out += 'e';
    out += decimal.exponent < 0 ? '-' : '+';
    out += std::to_string(std::abs(decimal.exponent));
}

template <typename Float>
std::string json_float(Float value, int lowest_plain_exponent, int highest_plain_exponent) {
    if (!std::isfinite(value)) return "null";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    const DecimalDigits decimal = shortest_digits(value);
    std::string out;
    if (decimal.negative) out += '-';
    if (decimal.exponent >= lowest_plain_exponent && decimal.exponent <= highest_plain_exponent) {
        append_plain(out, decimal);
    } else {
        append_scientific(out, decimal);
    }
    return out;
}

bool in_range(std::string_view text, std::size_t pos, unsigned char low, unsigned char high) {
    if (pos >= text.size()) return false;
    const auto byte = static_cast<unsigned char>(text[pos]);
    return byte >= low && byte <= high;
}

// One step through UTF-8 text: how many bytes the sequence at `pos` spans, and whether it is
// well-formed. An ill-formed step spans the longest prefix of a well-formed sequence found
// there (at least one byte), which is then replaced as a whole.
struct Utf8Step {
    std::size_t length;
    bool valid;
};

Utf8Step utf8_step(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) return {1, true};

    // Allowed range of the second byte and the number of continuation bytes, by lead byte.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    std::size_t continuations = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
    } else if (lead == 0xE0) {
        continuations = 2;
        second_low = 0xA0;
    } else if (lead == 0xED) {
        continuations = 2;
        second_high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
        continuations = 2;
    } else if (lead == 0xF0) {
        continuations = 3;
        second_low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        continuations = 3;
    } else if (lead == 0xF4) {
        continuations = 3;
        second_high = 0x8F;
    } else {
        return {1, false};
    }

    if (!in_range(text, pos + 1, second_low, second_high)) return {1, false};
    for (std::size_t i = 2; i <= continuations; ++i) {
        if (!in_range(text, pos + i, 0x80, 0xBF)) return {i, false};
    }
    return {continuations + 1, true};
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Appends the character that starts at `pos`, or U+FFFD where no valid one does; gives the
// position after it.
std::size_t append_character_or_replacement(std::string& out, std::string_view text, std::size_t pos) {
    const Utf8Step step = utf8_step(text, pos);
    if (step.valid) {
        out.append(text, pos, step.length);
    } else {
        out += replacement_character;
    }
    return pos + step.length;
}

}  // namespace

std::string json_float32(float value) { return json_float(value, -6, 12); }

std::string json_float64(double value) { return json_float(value, -5, 15); }

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {  // the common case, at full speed
            ++pos;
            continue;
        }
        const Utf8Step step = utf8_step(text, pos);
        if (!step.valid) return false;
        pos += step.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) pos = append_character_or_replacement(out, text, pos);
    return out;
}

namespace {

// Appends one character that JSON wants escaped.
void append_escape(std::string& out, char c) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            out += hex_digits[(c >> 4) & 0xF];
            out += hex_digits[c & 0xF];
    }
}

// Every byte of the word is printable ASCII other than the quotation mark and the backslash.
bool word_is_plain(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    const auto has_zero_byte = [](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
    const bool below_space = ((word - 0x20 * ones) & ~word & highs) != 0;
    return (word & highs) == 0 && !below_space && !has_zero_byte(word ^ ('"' * ones)) &&
           !has_zero_byte(word ^ ('\\' * ones));
}

bool byte_is_plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
}

// Where the run of plain ASCII that starts at `pos` ends; looked at a word at a time.
std::size_t plain_run_end(std::string_view text, std::size_t pos) {
    while (pos + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + pos, sizeof word);
        if (!word_is_plain(word)) break;
        pos += 8;
    }
    while (pos < text.size() && byte_is_plain(text[pos])) ++pos;
    return pos;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t run_end = plain_run_end(text, pos);
        out.append(text, pos, run_end - pos);
        pos = run_end;
        if (pos == text.size()) break;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            append_escape(out, text[pos]);
            ++pos;
            continue;
        }
        // Valid multi-byte characters hold no byte that needs an escape.
        pos = append_character_or_replacement(out, text, pos);
    }
    out += '"';
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

}  // namespace orvane
