#include "lib/update/endpoint_address.h"

#include <array>
#include <optional>
#include <utility>

namespace orvane::update {

namespace {

// `text` starts with `pattern`, where an upper-case letter of `pattern` also matches its lower
// case: the hex digits of "%7B" and "%7D" may come in either case, the names only as written.
bool starts_with_loosely(std::string_view text, std::string_view pattern) {
    if (text.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char wanted = pattern[i];
        const bool upper = wanted >= 'A' && wanted <= 'Z';
        if (text[i] != wanted && !(upper && text[i] == wanted - 'A' + 'a')) return false;
    }
    return true;
}

// The length of the placeholder for `name` at the start of `text`, in either form.
std::optional<std::size_t> placeholder_length(std::string_view text, std::string_view name) {
    const std::string plain = "{{" + std::string(name) + "}}";
    if (text.starts_with(plain)) return plain.size();
    const std::string encoded = "%7B%7B" + std::string(name) + "%7D%7D";
    if (starts_with_loosely(text, encoded)) return encoded.size();
    return std::nullopt;
}

}  // namespace

std::string fill_endpoint_placeholders(std::string_view address, const EndpointValues& values) {
    const std::array<std::pair<std::string_view, const std::string*>, 4> placeholders{{
        {"current_version", &values.current_version},
        {"target", &values.target},
        {"arch", &values.arch},
        {"bundle_type", &values.bundle_type},
    }};
    std::string filled;
    std::size_t i = 0;
    while (i < address.size()) {
        bool replaced = false;
        for (const auto& [name, value] : placeholders) {
            if (const auto length = placeholder_length(address.substr(i), name)) {
                filled += *value;
                i += *length;
                replaced = true;
                break;
            }
        }
        if (!replaced) filled += address[i++];
    }
    return filled;
}

}  // namespace orvane::update
