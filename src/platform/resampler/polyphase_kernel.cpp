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

template <typename V>
inline float sum_lanes(const V& v) noexcept {
    float sum = 0.0f;
    for (std::size_t i = 0; i < sizeof(V) / sizeof(float); ++i) {
        sum += v[i];
    }
    return sum;
}

// Four independent sums per channel keep the multiply-add units busy.
template <typename V, TableKind kind>
inline void convert(const float* table, const OutputTap* taps, std::size_t count, const float* left,
                    const float* right, float* out_left, float* out_right) noexcept {
    constexpr std::size_t lanes = sizeof(V) / sizeof(float);
    static_assert(sinc_length % (4 * lanes) == 0);
    constexpr std::size_t row_stride = kind == TableKind::interpolation ? sinc_row_stride : sinc_length;
    for (std::size_t j = 0; j < count; ++j) {
        const float* weight = table + taps[j].row * row_stride;
        const float* l = left + taps[j].input_offset;
        const float* r = right + taps[j].input_offset;
        const V frac = V{} + taps[j].frac;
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
    }
}

template <TableKind kind>
void convert_portable(const float* table, const OutputTap* taps, std::size_t count, const float* left,
                      const float* right, float* out_left, float* out_right) noexcept {
    convert<Float4, kind>(table, taps, count, left, right, out_left, out_right);
}

#if defined(__x86_64__)
template <TableKind kind>
[[gnu::target("avx2,fma"), gnu::flatten]] void convert_avx2(const float* table, const OutputTap* taps,
                                                            std::size_t count, const float* left,
                                                            const float* right, float* out_left,
                                                            float* out_right) noexcept {
    convert<Float8, kind>(table, taps, count, left, right, out_left, out_right);
}

template <TableKind kind>
[[gnu::target("avx512f"), gnu::flatten]] void convert_avx512(const float* table, const OutputTap* taps,
                                                             std::size_t count, const float* left,
                                                             const float* right, float* out_left,
                                                             float* out_right) noexcept {
    convert<Float16, kind>(table, taps, count, left, right, out_left, out_right);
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
