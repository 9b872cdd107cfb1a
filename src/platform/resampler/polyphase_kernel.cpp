/*
 * Computes resampled stereo frames from separate left and right input arrays by multiplying
 * sinc_length input frames per channel with weights from a precomputed table, stepping through the
 * input by a rational ratio kept in PhaseWalk. Three table layouts exist: one row per phase, rows
 * interpolated by the remainder's fraction, and groups of four output frames that share one input
 * span. The same templates are built over 4-, 8- and 16-float vectors, and select_polyphase_kernel
 * returns one function chosen by table kind and, on x86-64, by a runtime CPU check. Each kernel
 * starts from the walk's offset and remainder and stores the advanced walk back.
 */
#include "platform/resampler/polyphase_kernel.h"

#include "platform/resampler/sinc_table.h"

namespace orvane {
namespace {

// The kernels are written once over GCC vector types; the wrappers below compile them for
// each instruction set (flatten inlines everything into the wrapper and its target).
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Float16 = float __attribute__((vector_size(64)));

// memcpy lets a pointer at any float position be read as a vector without breaking aliasing rules.
template <typename V>
inline void load(V& v, const float* p) noexcept {
    __builtin_memcpy(&v, p, sizeof v);
}

// Sum of the lanes, halving the vector each step.
inline float sum_lanes(Float4 v) noexcept { return (v[0] + v[2]) + (v[1] + v[3]); }

// Adds the two halves, then reduces as Float4: ((v0+v4)+(v2+v6))+((v1+v5)+(v3+v7)).
inline float sum_lanes(Float8 v) noexcept {
    return sum_lanes(__builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7));
}

inline float sum_lanes(Float16 v) noexcept {
    return sum_lanes(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) +
                     __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15));
}

// One output frame further along the walk.
inline void step_walk(const PhaseWalk& walk, std::uint64_t& offset, std::uint64_t& rem) noexcept {
    // The position is offset + rem/denominator. Example: denominator 147, step_whole 1, step_rem
    // 13, rem 140 gives 153, so carry 1, rem 6 and offset advances 2.
    rem += walk.step_rem;
    const std::uint64_t carry = rem >= walk.denominator ? 1 : 0;
    rem -= carry * walk.denominator;
    offset += walk.step_whole + carry;
}

// The lane sums of four vectors at once, as {sum v[0], sum v[1], sum v[2], sum v[3]}: each step
// adds the halves of two vectors into one, so the vectors are never summed one by one.
inline Float4 sums_of_four(const Float4 (&v)[4]) noexcept {
    // ab is {v0[0]+v0[2], v0[1]+v0[3], v1[0]+v1[2], v1[1]+v1[3]}, cd the same for v2 and v3;
    // adding adjacent pairs gives the four totals in order.
    const Float4 ab = __builtin_shufflevector(v[0], v[1], 0, 1, 4, 5) + __builtin_shufflevector(v[0], v[1], 2, 3, 6, 7);
    const Float4 cd = __builtin_shufflevector(v[2], v[3], 0, 1, 4, 5) + __builtin_shufflevector(v[2], v[3], 2, 3, 6, 7);
    return __builtin_shufflevector(ab, cd, 0, 2, 4, 6) + __builtin_shufflevector(ab, cd, 1, 3, 5, 7);
}

// Adds lanes in pairs: {v[0] + v[1], v[2] + v[3], ...}.
inline Float4 pair_sums(Float8 v) noexcept {
    return __builtin_shufflevector(v, v, 0, 2, 4, 6) + __builtin_shufflevector(v, v, 1, 3, 5, 7);
}

inline Float4 sums_of_four(const Float8 (&v)[4]) noexcept {
    // The first step folds each vector's halves, so ab holds four partials of v[0] then four of
    // v[1]; the next leaves a pair per vector for pair_sums.
    const Float8 ab = __builtin_shufflevector(v[0], v[1], 0, 1, 2, 3, 8, 9, 10, 11) +
                      __builtin_shufflevector(v[0], v[1], 4, 5, 6, 7, 12, 13, 14, 15);
    const Float8 cd = __builtin_shufflevector(v[2], v[3], 0, 1, 2, 3, 8, 9, 10, 11) +
                      __builtin_shufflevector(v[2], v[3], 4, 5, 6, 7, 12, 13, 14, 15);
    return pair_sums(__builtin_shufflevector(ab, cd, 0, 1, 4, 5, 8, 9, 12, 13) +
                     __builtin_shufflevector(ab, cd, 2, 3, 6, 7, 10, 11, 14, 15));
}

inline Float4 sums_of_four(const Float16 (&v)[4]) noexcept {
    // Each step halves the lanes per vector, 16 to 8, 4, 2 and 1, keeping lanes in the order v[0]
    // to v[3].
    const Float16 ab = __builtin_shufflevector(v[0], v[1], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
                       __builtin_shufflevector(v[0], v[1], 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    const Float16 cd = __builtin_shufflevector(v[2], v[3], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
                       __builtin_shufflevector(v[2], v[3], 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    const Float16 quads = __builtin_shufflevector(ab, cd, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27) +
                          __builtin_shufflevector(ab, cd, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
    const Float8 pairs = __builtin_shufflevector(quads, quads, 0, 1, 4, 5, 8, 9, 12, 13) +
                         __builtin_shufflevector(quads, quads, 2, 3, 6, 7, 10, 11, 14, 15);
    return pair_sums(pairs);
}

inline void store(Float4 v, float* p) noexcept { __builtin_memcpy(p, &v, sizeof v); }

// Four independent sums per channel keep the multiply-add units busy. The walk's carry is
// branch-free: its pattern would defeat branch prediction.
template <typename V, TableKind kind>
inline void convert(const float* table, PhaseWalk& walk, std::size_t count, const float* left,
                    const float* right, float* out_left, float* out_right) noexcept {
    constexpr std::size_t lanes = sizeof(V) / sizeof(float);
    // The inner loop advances four vectors at a time, so this leaves no leftover lanes.
    static_assert(sinc_length % (4 * lanes) == 0);
    // Example: with sinc_oversampling 64 and denominator 160, rem 53 gives position 21.2, so row
    // 21 and frac 0.2.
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
            // Phase tables hold one row of sinc_length weights for each rem value, indexed
            // directly.
            weight = table + rem * sinc_length;
        }
        // Each frame reads input from offset to offset + sinc_length - 1, so the caller's arrays
        // must reach that far for every frame of the call.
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
                    // An interpolation row stores its sinc_length weights followed by a step for
                    // each, and the weight used is weight + frac × step.
                    load(step, weight + sinc_length + at);
                    c += frac * step;
                }
                load(x, l + at);
                load(y, r + at);
                sum_l[k] += x * c;
                sum_r[k] += y * c;
            }
        }
        // The lanes are added in an order fixed by the vector width, so widths may differ in the
        // last bits.
        out_left[j] = sum_lanes((sum_l[0] + sum_l[1]) + (sum_l[2] + sum_l[3]));
        out_right[j] = sum_lanes((sum_r[0] + sum_r[1]) + (sum_r[2] + sum_r[3]));

        step_walk(walk, offset, rem);
    }
    // Storing the walk back lets the next call resume at the following output frame.
    walk.offset = offset;
    walk.rem = rem;
}

// group_frames output frames of both channels from one span of input: each input vector is
// loaded once for all of them, and every weight load is aligned.
template <typename V>
inline void convert_group(const float* weights, const float* l, const float* r, float* out_left,
                          float* out_right) noexcept {
    constexpr std::size_t lanes = sizeof(V) / sizeof(float);
    // group_frames must be 4 because sums_of_four returns exactly four totals, one per lane.
    static_assert(group_span % lanes == 0 && group_frames == 4);
    V sum_l[group_frames] = {};
    V sum_r[group_frames] = {};
#pragma GCC unroll 9
    // Each input vector is loaded once and multiplied by four weight rows, frame g's row starting
    // at g * group_span.
    for (std::size_t at = 0; at < group_span; at += lanes) {
        V x, y;
        load(x, l + at);
        load(y, r + at);
#pragma GCC unroll 4
        for (std::size_t g = 0; g < group_frames; ++g) {
            V c;
            load(c, weights + g * group_span + at);
            sum_l[g] += x * c;
            sum_r[g] += y * c;
        }
    }
    // Lane g holds frame g's total, so one store writes four consecutive output frames.
    store(sums_of_four(sum_l), out_left);
    store(sums_of_four(sum_r), out_right);
}

template <typename V>
inline void convert_groups(const float* table, PhaseWalk& walk, std::size_t count, const float* left,
                           const float* right, float* out_left, float* out_right) noexcept {
    const std::uint64_t den = walk.denominator;
    // One group advances the walk by four steps at once.
    const std::uint64_t group_rem = group_frames * walk.step_rem;
    const std::uint64_t group_whole = group_frames * walk.step_whole;
    std::uint64_t offset = walk.offset;
    std::uint64_t rem = walk.rem;
    std::size_t j = 0;
    for (; j + group_frames <= count; j += group_frames) {
        // All four frames read from the same input start, offset; their differing positions come
        // only from the table rows chosen by rem.
        convert_group<V>(table + rem * group_stride, left + offset, right + offset, out_left + j, out_right + j);
        // Branch-free: the group's frames carry 0 to group_frames whole input frames.
        rem += group_rem;
        std::uint64_t carry = 0;
        // carry counts the multiples of den that rem now reaches. Example: den 3, step_rem 2, so
        // group_rem is 8; rem 2 becomes 10, which reaches 3, 6 and 9 but not 12, giving carry 3,
        // rem 1.
        for (std::uint64_t k = 1; k <= group_frames; ++k) {
            carry += rem >= k * den ? 1 : 0;
        }
        rem -= carry * den;
        offset += group_whole + carry;
    }
    if (j < count) {
        // The last frames of the call: a whole group is computed, which reads no further than
        // the input a group may reach, and only its first frames are kept.
        float last_left[group_frames];
        float last_right[group_frames];
        convert_group<V>(table + rem * group_stride, left + offset, right + offset, last_left, last_right);
        // The walk steps once per kept frame, so the stored walk matches exactly the frames
        // written.
        for (std::size_t g = 0; j < count; ++g, ++j) {
            out_left[j] = last_left[g];
            out_right[j] = last_right[g];
            step_walk(walk, offset, rem);
        }
    }
    walk.offset = offset;
    walk.rem = rem;
}

template <TableKind kind, typename V>
inline void convert_any(const float* table, PhaseWalk& walk, std::size_t count, const float* left,
                        const float* right, float* out_left, float* out_right) noexcept {
    // Group tables use convert_groups; the other two kinds share convert, which chooses its row
    // lookup at compile time.
    if constexpr (kind == TableKind::groups) {
        convert_groups<V>(table, walk, count, left, right, out_left, out_right);
    } else {
        convert<V, kind>(table, walk, count, left, right, out_left, out_right);
    }
}

template <TableKind kind>
void convert_portable(const float* table, PhaseWalk& walk, std::size_t count, const float* left,
                      const float* right, float* out_left, float* out_right) noexcept {
    convert_any<kind, Float4>(table, walk, count, left, right, out_left, out_right);
}

#if defined(__x86_64__)
// gnu::target lets this function use AVX2 and FMA whatever the file's baseline; select_for returns
// it only after the runtime check.
template <TableKind kind>
[[gnu::target("avx2,fma"), gnu::flatten]] void convert_avx2(const float* table, PhaseWalk& walk,
                                                            std::size_t count, const float* left,
                                                            const float* right, float* out_left,
                                                            float* out_right) noexcept {
    convert_any<kind, Float8>(table, walk, count, left, right, out_left, out_right);
}

template <TableKind kind>
[[gnu::target("avx512f"), gnu::flatten]] void convert_avx512(const float* table, PhaseWalk& walk,
                                                             std::size_t count, const float* left,
                                                             const float* right, float* out_left,
                                                             float* out_right) noexcept {
    convert_any<kind, Float16>(table, walk, count, left, right, out_left, out_right);
}
#endif

template <TableKind kind>
PolyphaseKernel select_for([[maybe_unused]] VectorWidth width) noexcept {
#if defined(__x86_64__)
    // With VectorWidth::best the widest set the running CPU reports wins, AVX-512F first, then
    // AVX2 with FMA; any other width or a build for another architecture gets the Float4 kernel.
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

// groups, and any value outside the named ones, reach the final return.
PolyphaseKernel select_polyphase_kernel(TableKind table, VectorWidth width) noexcept {
    switch (table) {
        case TableKind::interpolation:
            return select_for<TableKind::interpolation>(width);
        case TableKind::phase:
            return select_for<TableKind::phase>(width);
        case TableKind::groups:
            break;
    }
    return select_for<TableKind::groups>(width);
}

}  // namespace orvane
