/*
 * Parses JSON text as a pull reader. pos_ is a cursor into text_, and each reader skips leading
 * whitespace and consumes one token or value. Each returns std::expected whose error names the
 * byte offset where parsing stopped. Numbers are checked against JSON's grammar before conversion.
 * Strings are unescaped to UTF-8 and validated. Floats outside float's range become zero or the
 * largest float instead of failing. skip_value walks any value with a depth limit, handing
 * containers to read_object and read_array with callbacks that recurse.
 */
#include "shared/json_reader.h"

#include "shared/json_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace orvane {

namespace {

// Deeper nesting than this in a skipped value is refused rather than risking the stack.
constexpr int max_skip_depth = 256;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For the text of a non-zero JSON number: whether its magnitude is at least 1, judged from the
// position of its first non-zero digit and its exponent (which may be far beyond any int).
bool magnitude_at_least_one(std::string_view number) {
    // The text comes from read_number_text, so it follows the JSON grammar and is not empty.
    std::size_t pos = number.front() == '-' ? 1 : 0;
    long long first_digit_exponent = 0;
    bool found = false;
    const std::size_t integer_start = pos;
    while (pos < number.size() && is_digit(number[pos])) ++pos;
    const std::size_t integer_end = pos;
    for (std::size_t i = integer_start; i < integer_end && !found; ++i) {
        if (number[i] != '0') {
            // Power of ten of the leading non-zero digit: "123" gives 2, and "0.05" gives -2 from
            // the fraction loop.
            first_digit_exponent = static_cast<long long>(integer_end - i) - 1;
            found = true;
        }
    }
    if (pos < number.size() && number[pos] == '.') {
        ++pos;
        const std::size_t fraction_start = pos;
        while (pos < number.size() && is_digit(number[pos])) {
            if (!found && number[pos] != '0') {
                first_digit_exponent = -static_cast<long long>(pos - fraction_start) - 1;
                found = true;
            }
            ++pos;
        }
    }
    long long exponent = 0;
    // Anything left after the digits and fraction must be the exponent, which the grammar has
    // already checked.
    if (pos < number.size()) {
        ++pos;  // the letter e
        const bool negative = number[pos] == '-';
        if (number[pos] == '-' || number[pos] == '+') ++pos;
        for (; pos < number.size(); ++pos) {
            // The clamp keeps the running value from overflowing long long while staying far
            // beyond any float exponent; "1e-40" gives 0 - 40 < 0, so false.
            exponent = std::min(exponent * 10 + (number[pos] - '0'), 1'000'000'000'000LL);
        }
        if (negative) exponent = -exponent;
    }
    return first_digit_exponent + exponent >= 0;
}

// Encodes one code point as UTF-8 in 1 to 4 bytes; U+00E9 gives C3 A9. Callers pass at most
// 0x10FFFF and no lone surrogate.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace

std::string JsonReader::error(std::string_view what) const {
    // The offset is pos_ when the error is formed, the point where reading stopped.
    return std::string(what) + " at byte " + std::to_string(pos_);
}

void JsonReader::skip_whitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++pos_;
    }
}

// '\0' stands for end of input, and peek never moves past the character it returns.
char JsonReader::peek() {
    skip_whitespace();
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool JsonReader::consume(char expected) {
    if (peek() == expected) {
        ++pos_;
        return true;
    }
    return false;
}

JsonReader::Status JsonReader::expect(char expected) {
    if (consume(expected)) return {};
    return std::unexpected(error(std::string("expected '") + expected + "'"));
}

JsonReader::Status JsonReader::expect_end() {
    skip_whitespace();
    if (pos_ != text_.size()) return std::unexpected(error("unexpected text after the value"));
    return {};
}

std::expected<std::uint32_t, std::string> JsonReader::read_hex4() {
    // Comparing the remaining length keeps from_chars from reading past the end of text_.
    if (text_.size() - pos_ < 4) return std::unexpected(error("truncated \\u escape"));
    std::uint32_t value = 0;
    // Base 16 accepts either letter case; the end-pointer check rejects input such as "12g4",
    // where parsing stops after two digits.
    const auto result = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, value, 16);
    if (result.ec != std::errc{} || result.ptr != text_.data() + pos_ + 4) {
        return std::unexpected(error("invalid \\u escape"));
    }
    pos_ += 4;
    return value;
}

JsonReader::Status JsonReader::append_escape(std::string& out) {
    // pos_ is just past the backslash.
    if (pos_ >= text_.size()) return std::unexpected(error("truncated escape"));
    const char kind = text_[pos_++];
    switch (kind) {
        case '"': out += '"'; return {};
        case '\\': out += '\\'; return {};
        case '/': out += '/'; return {};
        case 'b': out += '\b'; return {};
        case 'f': out += '\f'; return {};
        case 'n': out += '\n'; return {};
        case 'r': out += '\r'; return {};
        case 't': out += '\t'; return {};
        case 'u': break;
        default: return std::unexpected(error("invalid escape"));
    }
    auto unit = read_hex4();
    if (!unit) return std::unexpected(unit.error());
    std::uint32_t code_point = *unit;
    // A low surrogate is accepted only as the second half of a pair.
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return std::unexpected(error("lone low surrogate"));
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
        if (text_.substr(pos_, 2) != "\\u") return std::unexpected(error("lone high surrogate"));
        pos_ += 2;
        auto low = read_hex4();
        if (!low) return std::unexpected(low.error());
        if (*low < 0xDC00 || *low > 0xDFFF) return std::unexpected(error("lone high surrogate"));
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, code_point);
    return {};
}

std::expected<std::string, std::string> JsonReader::read_string() {
    if (auto opened = expect('"'); !opened) return std::unexpected(opened.error());
    std::string out;
    while (true) {
        if (pos_ >= text_.size()) return std::unexpected(error("unterminated string"));
        const char c = text_[pos_++];
        // Unescaped bytes are copied raw; their UTF-8 is checked once the whole string is read.
        if (c == '"') break;
        if (c == '\\') {
            if (auto escaped = append_escape(out); !escaped) return std::unexpected(escaped.error());
        } else if (static_cast<unsigned char>(c) < 0x20) {
            return std::unexpected(error("control character in string"));
        } else {
            out += c;
        }
    }
    // Escapes always produce valid UTF-8, so only raw bytes copied from the text can fail this
    // check.
    if (!is_valid_utf8(out)) return std::unexpected(error("string is not valid UTF-8"));
    return out;
}

std::expected<bool, std::string> JsonReader::read_bool() {
    skip_whitespace();
    const std::string_view rest = text_.substr(pos_);
    // Only the literal is consumed; what follows it is left for the next call or expect_end.
    if (rest.starts_with("true")) {
        pos_ += 4;
        return true;
    }
    if (rest.starts_with("false")) {
        pos_ += 5;
        return false;
    }
    return std::unexpected(error("expected true or false"));
}

std::expected<std::string_view, std::string> JsonReader::read_number_text() {
    skip_whitespace();
    const std::size_t start = pos_;
    auto digits = [this] {
        const std::size_t first = pos_;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        return pos_ - first;
    };
    // Grammar: an optional minus, then a lone 0 or digits starting with a non-zero digit, an
    // optional fraction and an optional exponent; "-0.5e+3" passes, and for "01" only the "0" is
    // taken.
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
        ++pos_;
    } else if (digits() == 0) {
        return std::unexpected(error("expected a number"));
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (digits() == 0) return std::unexpected(error("expected digits after the point"));
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (digits() == 0) return std::unexpected(error("expected digits in the exponent"));
    }
    // A view of the number's characters in text_, sign and exponent included.
    return text_.substr(start, pos_ - start);
}

std::expected<float, std::string> JsonReader::read_float32() {
    auto number = read_number_text();
    if (!number) return std::unexpected(number.error());
    const char* first = number->data();
    const char* last = first + number->size();
    float value = 0.0f;
    const auto result = std::from_chars(first, last, value);
    // from_chars fails on float when the value is too small as well as too large; the code below
    // tells the two apart.
    if (result.ec == std::errc{}) return value;

    const bool negative = number->front() == '-';
    // "1e-50" gives 0 and "-1e-50" gives -0.0, so the sign survives.
    if (!magnitude_at_least_one(*number)) return negative ? -0.0f : 0.0f;
    double wide = 0.0;
    // Numbers that double can still hold saturate: "1e39" gives the largest float, and only
    // something like "1e400" is refused.
    if (std::from_chars(first, last, wide).ec != std::errc{}) {
        return std::unexpected(error("number out of range"));
    }
    // An infinity would be written back as null, which no reader takes: the value saturates.
    constexpr float largest = std::numeric_limits<float>::max();
    return negative ? -largest : largest;
}

std::expected<std::int32_t, std::string> JsonReader::read_int32() {
    auto number = read_number_text();
    if (!number) return std::unexpected(number.error());
    // Only plain integers are accepted; "1.0" and "1e3" are refused although their values are
    // whole.
    if (number->find_first_of(".eE") != std::string_view::npos) {
        return std::unexpected(error("expected an integer"));
    }
    std::int32_t value = 0;
    const auto result = std::from_chars(number->data(), number->data() + number->size(), value);
    // from_chars fails beyond int32's range, e.g. for "2147483648".
    if (result.ec != std::errc{}) return std::unexpected(error("integer out of range"));
    return value;
}

JsonReader::Status JsonReader::skip_value() { return skip_nested(0); }

JsonReader::Status JsonReader::skip_nested(int depth) {
    // depth counts the containers entered, so nesting beyond 256 levels is refused before the
    // stack can grow further.
    if (depth > max_skip_depth) return std::unexpected(error("nesting too deep"));
    switch (peek()) {
        case '{':
            return read_object([&](const std::string&) { return skip_nested(depth + 1); });
        case '[':
            return read_array([&](std::size_t) { return skip_nested(depth + 1); });
        case '"': {
            auto text = read_string();
            if (!text) return std::unexpected(text.error());
            return {};
        }
        case 't':
        case 'f': {
            auto flag = read_bool();
            if (!flag) return std::unexpected(flag.error());
            return {};
        }
        case 'n':
            // peek has already skipped whitespace, so pos_ is at the 'n'.
            if (text_.substr(pos_).starts_with("null")) {
                pos_ += 4;
                return {};
            }
            return std::unexpected(error("invalid literal"));
        // Numbers and every other character land here; read_number_text reports "expected a
        // number" for a character that cannot start one, including the end of input.
        default: {
            auto number = read_number_text();
            if (!number) return std::unexpected(number.error());
            return {};
        }
    }
}

}  // namespace orvane
