#pragma once

// The argument object of one command call, read argument by argument by its kind. Each read
// gives the value or the call's rejection text:
//   "invalid args `KEY` for command `COMMAND`: REASON"
// where REASON is "command COMMAND missing required key KEY" for a missing key, or a
// description of the value that has the wrong type. Keys are matched exactly; keys that no
// read asks for are ignored.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane {

template <typename T>
using ArgResult = std::expected<T, std::string>;

class CommandArgs {
public:
    // `args_json` is the JSON text that the page sent. Text that is no JSON at all fails every
    // read; JSON that is no object holds no keys.
    CommandArgs(std::string_view command, std::string_view args_json);

    // A JSON string.
    ArgResult<std::string> text(std::string_view key) const;
    // A JSON string; null and a missing key give none.
    ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
    // Any JSON number, as the nearest 64-bit float.
    ArgResult<double> number(std::string_view key) const;
    // A non-negative JSON integer that fits a size.
    ArgResult<std::size_t> index(std::string_view key) const;
    // A non-negative JSON integer that fits 64 bits; null and a missing key give none.
    ArgResult<std::optional<std::uint64_t>> optional_unsigned(std::string_view key) const;
    // true or false.
    ArgResult<bool> flag(std::string_view key) const;
    // An array whose elements are all strings, in array order.
    ArgResult<std::vector<std::string>> text_list(std::string_view key) const;

private:
    // The value under `key`, or the rejection for a missing key or unreadable arguments.
    ArgResult<const nlohmann::json*> required(std::string_view key) const;
    std::string rejection(std::string_view key, std::string_view reason) const;
    std::string wrong_type(std::string_view key, const nlohmann::json& value, std::string_view expected) const;

    std::string command_;
    nlohmann::json object_;
    std::optional<std::string> unreadable_;  // why the text is no JSON
};

}  // namespace orvane
