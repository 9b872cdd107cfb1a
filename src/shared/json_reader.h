#pragma once

// A strict pull reader over JSON text (RFC 8259): the caller walks the document value by value
// and decides what each value must be. Nothing is skipped but white space (space, tab, line
// feed, carriage return), so a byte-order mark is an error. Every error is a plain text that
// names the byte offset where the reading stopped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane {

class JsonReader {
public:
    using Status = std::expected<void, std::string>;

    explicit JsonReader(std::string_view text) : text_(text) {}

    // The next significant byte, after white space; '\0' at the end of the text.
    char peek();

    // Consumes `expected` (after white space) when it is next; tells whether it was.
    bool consume(char expected);

    Status expect(char expected);

    // A JSON string, escapes decoded. The result is valid UTF-8: unescaped ill-formed bytes
    // and lone surrogate escapes are errors.
    std::expected<std::string, std::string> read_string();

    // true or false.
    std::expected<bool, std::string> read_bool();

    // A JSON number read directly as the nearest 32-bit float, never an infinity: a magnitude
    // beyond the float range gives the largest float of its sign, one beyond the 64-bit range
    // is an error.
    std::expected<float, std::string> read_float32();

    // A JSON number written without fraction and exponent whose value fits 32 bits.
    std::expected<std::int32_t, std::string> read_int32();

    // Reads past one value of any kind, checking that it is valid JSON.
    Status skip_value();

    // Reads an object; `on_member(key)` must read the member's value. Empty objects are fine.
    template <typename OnMember>
    Status read_object(OnMember&& on_member);

    // Reads an array; `on_element(index)` must read each element.
    template <typename OnElement>
    Status read_array(OnElement&& on_element);

    // Succeeds when only white space is left.
    Status expect_end();

    std::string error(std::string_view what) const;

private:
    void skip_whitespace();
    std::expected<std::string_view, std::string> read_number_text();
    Status skip_nested(int depth);
    Status append_escape(std::string& out);
    std::expected<std::uint32_t, std::string> read_hex4();

    std::string_view text_;
    std::size_t pos_ = 0;
};

template <typename OnMember>
JsonReader::Status JsonReader::read_object(OnMember&& on_member) {
    if (auto opened = expect('{'); !opened) return opened;
    if (consume('}')) return {};
    do {
        if (peek() != '"') return std::unexpected(error("expected a member name"));
        auto key = read_string();
        if (!key) return std::unexpected(key.error());
        if (auto colon = expect(':'); !colon) return colon;
        if (Status member = on_member(std::move(*key)); !member) return member;
    } while (consume(','));
    return expect('}');
}

template <typename OnElement>
JsonReader::Status JsonReader::read_array(OnElement&& on_element) {
    if (auto opened = expect('['); !opened) return opened;
    if (consume(']')) return {};
    std::size_t index = 0;
    do {
        if (Status element = on_element(index++); !element) return element;
    } while (consume(','));
    return expect(']');
}

}  // namespace orvane
