#pragma once

// A fixed table of entries found by exact name, built at compile time. A lookup switches on
// the name's length and compares the bytes of the few names of that length a machine word at
// a time: no hashing, no allocation, letter case and every byte significant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvane {

namespace name_table_detail {

inline bool same_bytes(const char* a, const char* b, std::size_t length) {
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= length; i += sizeof(std::uint64_t)) {
        std::uint64_t word_a;
        std::uint64_t word_b;
        std::memcpy(&word_a, a + i, sizeof word_a);
        std::memcpy(&word_b, b + i, sizeof word_b);
        if (word_a != word_b) return false;
    }
    for (; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace name_table_detail

// Entry: any literal type with a std::string_view member `name`; names are unique.
template <typename Entry, std::size_t N>
class NameTable {
public:
    static constexpr std::size_t longest_name = 40;

    constexpr explicit NameTable(const std::array<Entry, N>& entries) : by_length_(entries) {
        // Insertion sort by length keeps the table's own order within one length.
        for (std::size_t i = 1; i < N; ++i) {
            for (std::size_t j = i; j > 0 && by_length_[j - 1].name.size() > by_length_[j].name.size(); --j) {
                const Entry moved = by_length_[j];
                by_length_[j] = by_length_[j - 1];
                by_length_[j - 1] = moved;
            }
        }
        std::size_t next = 0;
        for (std::size_t length = 0; length <= longest_name + 1; ++length) {
            while (next < N && by_length_[next].name.size() < length) ++next;
            first_of_length_[length] = static_cast<std::uint8_t>(next);
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (by_length_[i].name.size() > longest_name) throw "a name is longer than the table allows";
            for (std::size_t j = 0; j < i; ++j) {
                if (by_length_[j].name == by_length_[i].name) throw "a name occurs twice";
            }
        }
    }

    // The entry of exactly `name`, or null.
    const Entry* find(std::string_view name) const {
        const std::size_t length = name.size();
        if (length > longest_name) return nullptr;
        for (std::size_t i = first_of_length_[length]; i < first_of_length_[length + 1]; ++i) {
            if (name_table_detail::same_bytes(name.data(), by_length_[i].name.data(), length)) return &by_length_[i];
        }
        return nullptr;
    }

private:
    static_assert(N < 256, "the length index holds positions below 256");
    std::array<Entry, N> by_length_;
    std::array<std::uint8_t, longest_name + 2> first_of_length_{};
};

}  // namespace orvane
