#include "platform/resampler/polyphase_kernel.h"

#include "platform/resampler/sinc_table.h"

namespace orvane {
namespace {

// The kernels are written once over GCC vector types; the wrappers below compile them for
// each instruction set (flatten inlines everything into the wrapper and its target).
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));

template <typename V>
inline void load(V& v, const float* p) noexcept {
    __builtin_memcpy(&v, p, sizeof v);
}

// Sum of the lanes, halving the vector each step.
inline float sum_lanes(Float4 v) noexcept { return (v[0] + v[2]) + (v[1] + v[3]); }

inline float sum_lanes(Float8 v) noexcept {
    return sum_lanes(__builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7));
}

inline float sum_lanes(Float16 v) noexcept {
    return sum_lanes(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) +
                     __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Four independent sums per channel keep the multiply-add units busy. The walk's carry is
// branch-free: its pattern would defeat branch prediction.
template <typename V, TableKind kind>
inline void convert(const float* table, PhaseWalk& walk, std::size_t count, const float* left,
                    const float* right, float* out_left, float* out_right) noexcept {
    constexpr std::size_t lanes = sizeof(V) / sizeof(float);
    static_assert(sinc_length % (4 * lanes) == 0);
    const double rows_per_rem = static_cast<double>(sinc_oversampling) / static_cast<double>(walk.denominator);
    std::uint64_t offset = walk.offset;
    std::uint64_t rem = walk.rem;
    for (std::size_t j = 0; j < count; ++j) {
        const float* weight;
        V frac{};
        if constexpr (kind == TableKind::interpolation) {
            const double position = static_cast<double>(rem) * rows_per_rem;
            const auto row = static_cast<std::size_t>(position);
            weight = table + row * sinc_row_stride;
            frac += static_cast<float>(position - static_cast<double>(row));
        } else {
            weight = table + rem * sinc_length;
        }
        const float* l = left + offset;
        const float* r = right + offset;
        V sum_l[4] = {};
        V sum_r[4] = {};
        for (std::size_t i = 0; i < sinc_length; i += 4 * lanes) {
#pragma GCC unroll 4
            for (std::size_t k = 0; k < 4; ++k) {
                const std::size_t at = i + k * lanes;
                V c, x, y;
                load(c, weight + at);
                if constexpr (kind == TableKind::interpolation) {
                    V step;
                    load(step, weight + sinc_length + at);
                    c += frac * step;
                }
                load(x, l + at);
                load(y, r + at);
                sum_l[k] += x * c;
                sum_r[k] += y * c;
            }
        }
        out_left[j] = sum_lanes((sum_l[0] + sum_l[1]) + (sum_l[2] + sum_l[3]));
        out_right[j] = sum_lanes((sum_r[0] + sum_r[1]) + (sum_r[2] + sum_r[3]));

        rem += walk.step_rem;
        const std::uint64_t carry = rem >= walk.denominator ? 1 : 0;
        rem -= carry * walk.denominator;
        offset += walk.step_whole + carry;
    }
    walk.offset = offset;
    walk.rem = rem;
}

template <TableKind kind>
void convert_portable(const float* table, PhaseWalk& walk, std::size_t count, const float* left,
                      const float* right, float* out_left, float* out_right) noexcept {
    convert<Float4, kind>(table, walk, count, left, right, out_left, out_right);
}

#if defined(__x86_64__)
template <TableKind kind>
[[gnu::target("avx2,fma"), gnu::flatten]] void convert_avx2(const float* table, PhaseWalk& walk,
                                                            std::size_t count, const float* left,
                                                            const float* right, float* out_left,
                                                            float* out_right) noexcept {
    convert<Float8, kind>(table, walk, count, left, right, out_left, out_right);
}

template <TableKind kind>
[[gnu::target("avx512f"), gnu::flatten]] void convert_avx512(const float* table, PhaseWalk& walk,
                                                             std::size_t count, const float* left,
                                                             const float* right, float* out_left,
                                                             float* out_right) noexcept {
    convert<Float16, kind>(table, walk, count, left, right, out_left, out_right);
}
#endif

template <TableKind kind>
PolyphaseKernel select_for([[maybe_unused]] VectorWidth width) noexcept {
#if defined(__x86_64__)
    if (width == VectorWidth::best) {
        if (__builtin_cpu_supports("avx512f")) {
            return convert_avx512<kind>;
        }
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            return convert_avx2<kind>;
        }
    }
#endif
    return convert_portable<kind>;
}

}  // namespace

PolyphaseKernel select_polyphase_kernel(TableKind table, VectorWidth width) noexcept {
    return table == TableKind::interpolation ? select_for<TableKind::interpolation>(width)
                                             : select_for<TableKind::phase>(width);
}

}  // namespace orvane
