/*
 * Each read of a command's JSON argument text is checked against the type it expects and answers
 * with the value or a rejection text. The constructor parses the text once and keeps either the
 * parsed value or the parser's message. Required reads go through `required`, which rejects
 * unreadable text and missing keys before any type check. Optional reads make the unreadable check
 * themselves and take null or a missing key as none. Every rejection is built by `rejection`;
 * `wrong_type` and `describe` add the value's JSON type and, for scalars, the value itself.
 */
#include "lib/app/command_args.h"

#include "shared/json_text.h"

namespace orvane {

namespace {

// The value as a reason text shows it: its JSON type and, for scalars, the value itself.
std::string describe(const nlohmann::json& value) {
    // Scalars show their value so the caller sees what was sent: -3 gives "integer -3", true gives
    // "boolean true", and a string is written in JSON quotes through json_string.
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean true" : "boolean false";
        case nlohmann::json::value_t::number_integer:
            return "integer " + std::to_string(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return "integer " + std::to_string(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return "floating point " + json_float64(value.get<double>());
        case nlohmann::json::value_t::string:
            return "string " + json_string(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            return "array";
        default:
            return "object";
    }
}

}  // namespace

CommandArgs::CommandArgs(std::string_view command, std::string_view args_json) : command_(command) {
    try {
        // When parsing throws, `object_` stays a default (null) value that no read touches,
        // because every read checks `unreadable_` first.
        object_ = nlohmann::json::parse(args_json);
    } catch (const nlohmann::json::exception& error) {
        // The parser's message passes through to_valid_utf8 before it is kept, since it is later
        // joined into rejection texts.
        unreadable_ = to_valid_utf8(error.what());
    }
}

std::string CommandArgs::rejection(std::string_view key, std::string_view reason) const {
    // For command save_preset, key "name" and reason "x", this gives "invalid args `name` for
    // command `save_preset`: x".
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::string CommandArgs::wrong_type(std::string_view key, const nlohmann::json& value,
                                    std::string_view expected) const {
    return rejection(key, "invalid type: " + describe(value) + ", expected " + std::string(expected));
}

ArgResult<const nlohmann::json*> CommandArgs::required(std::string_view key) const {
    // Unreadable text outranks a missing key, so a call with broken JSON always reports the parse
    // message.
    if (unreadable_) return std::unexpected(rejection(key, "the arguments are not JSON: " + *unreadable_));
    // JSON that parses to an array or a number has no keys, so it falls through to the missing-key
    // rejection below.
    if (object_.is_object()) {
        const auto found = object_.find(key);
        if (found != object_.end()) return &*found;
    }
    return std::unexpected(
        rejection(key, "command " + command_ + " missing required key " + std::string(key)));
}

ArgResult<std::string> CommandArgs::text(std::string_view key) const {
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    // A wrong type names both sides, e.g. {"key": 5} gives "invalid type: integer 5, expected a
    // string".
    if (!(*value)->is_string()) return std::unexpected(wrong_type(key, **value, "a string"));
    return (*value)->get<std::string>();
}

ArgResult<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    if (unreadable_) return std::unexpected(rejection(key, "the arguments are not JSON: " + *unreadable_));
    // Unlike the required reads, a non-object argument value is no error here; it only means the
    // key is absent.
    if (!object_.is_object()) return std::nullopt;
    const auto found = object_.find(key);
    // An explicit null counts the same as a missing key.
    if (found == object_.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) return std::unexpected(wrong_type(key, *found, "a string or null"));
    return found->get<std::string>();
}

ArgResult<double> CommandArgs::number(std::string_view key) const {
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_number()) return std::unexpected(wrong_type(key, **value, "a number"));
    // Both integers and floats are accepted; integers are converted to double, so very large ones
    // come back rounded.
    return (*value)->get<double>();
}

ArgResult<std::size_t> CommandArgs::index(std::string_view key) const {
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    const nlohmann::json& index = **value;
    // The library stores parsed non-negative integers as unsigned and negative ones as signed
    // integers, so 3 is taken here while -1 reaches the branch below.
    if (index.is_number_unsigned()) return static_cast<std::size_t>(index.get<std::uint64_t>());
    if (index.is_number_integer()) {
        // A negative integer has the right type but the wrong value: -1 gives "invalid value:
        // integer -1, expected a non-negative integer".
        return std::unexpected(
            rejection(key, "invalid value: " + describe(index) + ", expected a non-negative integer"));
    }
    // Floats such as 2.0, and all non-numbers, are rejected as the wrong type, not the wrong
    // value.
    return std::unexpected(wrong_type(key, index, "a non-negative integer"));
}

ArgResult<std::optional<std::uint64_t>> CommandArgs::optional_unsigned(std::string_view key) const {
    if (unreadable_) return std::unexpected(rejection(key, "the arguments are not JSON: " + *unreadable_));
    if (!object_.is_object()) return std::nullopt;
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return std::nullopt;
    // Same split as in index: unsigned is taken, a signed negative is a bad value, and anything
    // else is a bad type.
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    if (found->is_number_integer()) {
        return std::unexpected(
            rejection(key, "invalid value: " + describe(*found) + ", expected a non-negative integer"));
    }
    return std::unexpected(wrong_type(key, *found, "a non-negative integer or null"));
}

ArgResult<bool> CommandArgs::flag(std::string_view key) const {
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return std::unexpected(wrong_type(key, **value, "a boolean"));
    return (*value)->get<bool>();
}

ArgResult<std::vector<std::string>> CommandArgs::text_list(std::string_view key) const {
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_array()) return std::unexpected(wrong_type(key, **value, "an array of strings"));
    std::vector<std::string> texts;
    // Reserves for the whole array up front; the first non-string element still ends the read
    // early.
    texts.reserve((*value)->size());
    for (const auto& element : **value) {
        if (!element.is_string()) {
            // texts.size() equals the element's position because every earlier element was pushed,
            // so ["a", 1] reports "at index 1".
            return std::unexpected(rejection(key, "invalid type: " + describe(element) + " at index " +
                                                      std::to_string(texts.size()) + ", expected a string"));
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace orvane
