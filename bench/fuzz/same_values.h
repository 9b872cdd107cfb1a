#pragma once

// Exact comparisons for the read-back properties of the stored-file targets: floats compare by
// their bits, so that -0.0 must come back as -0.0 and an infinity fails to match nothing.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <variant>

#include "shared/params.h"

namespace orvane::fuzz {

inline bool same_params(const Params& a, const Params& b) {
    for (const auto& field : params_fields) {
        const bool same = std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(a.*member)>;
                if constexpr (std::is_same_v<Value, float>) {
                    return std::bit_cast<std::uint32_t>(a.*member) == std::bit_cast<std::uint32_t>(b.*member);
                } else {
                    return a.*member == b.*member;
                }
            },
            field.member);
        if (!same) return false;
    }
    return true;
}

// Stops the run with the document that broke the property, so that the report shows it.
[[noreturn]] inline void fail(const char* what, const std::string& document) {
    std::fprintf(stderr, "%s\n--- the program wrote:\n%s\n---\n", what, document.c_str());
    std::abort();
}

}  // namespace orvane::fuzz
