/*
 * Checks that polyphase kernels agree: the kernel picked for this processor's widest vector width
 * against the portable one, and a kernel that reads a group table against the portable
 * single-frame phase kernel, over several steps and frame counts. Each kernel advances a PhaseWalk
 * in place. Final offset and rem must match exactly, and the float outputs may differ only within
 * a small tolerance.
 */
#include "platform/resampler/polyphase_kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/resampler/sinc_table.h"
#include "resampler_signals.h"

namespace orvane {
namespace {

using test::noise;

// The widest kernel this processor runs must compute what the portable one computes, for
// both kinds of table, at every phase and offset.
TEST(PolyphaseKernelTest, WidestKernelMatchesThePortableOne) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> left(2048), right(2048);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = uniform(random);
        right[i] = uniform(random);
    }
    const AlignedFloats sinc = build_sinc_table(0.925);
    // This is a per-phase table for denominator 147, the first case's denominator. The
    // interpolation case reads the sinc table itself with denominator 48001.
    const AlignedFloats phases = build_phase_table(sinc, 147);
    struct Case {
        TableKind kind;
        const AlignedFloats& table;
        PhaseWalk walk;
    };
    // Each walk moves step_whole + step_rem / denominator input frames per output frame. That is 1
    // + 13/147 ≈ 1.088 in the first case and 46001/48001 ≈ 0.958 in the second, which starts
    // mid-table at offset 3, rem 5.
    const Case cases[] = {
        {TableKind::phase, phases, {.offset = 0, .rem = 0, .step_whole = 1, .step_rem = 13, .denominator = 147}},
        {TableKind::interpolation, sinc, {.offset = 3, .rem = 5, .step_whole = 0, .step_rem = 46'001, .denominator = 48'001}},
    };
    constexpr std::size_t count = 800;
    for (const Case& c : cases) {
        std::vector<float> wide_l(count), wide_r(count), base_l(count), base_r(count);
        // The kernel advances the walk it is given, so each call gets its own copy of the same
        // start.
        PhaseWalk wide_walk = c.walk;
        PhaseWalk base_walk = c.walk;
        select_polyphase_kernel(c.kind)(c.table.data(), wide_walk, count, left.data(), right.data(), wide_l.data(),
                                        wide_r.data());
        select_polyphase_kernel(c.kind, VectorWidth::portable)(c.table.data(), base_walk, count, left.data(),
                                                               right.data(), base_l.data(), base_r.data());
        EXPECT_EQ(wide_walk.offset, base_walk.offset);
        EXPECT_EQ(wide_walk.rem, base_walk.rem);
        for (std::size_t j = 0; j < count; ++j) {
            ASSERT_NEAR(wide_l[j], base_l[j], 1e-5) << j;
            ASSERT_NEAR(wide_r[j], base_r[j], 1e-5) << j;
        }
    }
}

struct Step {
    std::uint64_t whole;
    std::uint64_t rem;
    std::uint64_t denominator;
};

struct KernelOutput {
    std::vector<float> left;
    std::vector<float> right;
    PhaseWalk walk;
};

// `count` output frames along the walk from the given start, with input up to where the last
// frame (and a group) reaches and zeros behind it.
KernelOutput run_kernel(PolyphaseKernel kernel, const AlignedFloats& table, const Step& step, std::uint64_t start_rem,
        std::size_t count) {
    // Because rem stays below denominator, each output frame moves at most whole + 1 input frames.
    // This bounds where the walk ends, with group_frames and group_span added for reach. For step
    // {1, 13, 147} and 1001 frames that is (1001 + group_frames) * 2 + group_span.
    const std::size_t reach = (count + group_frames) * (step.whole + 1) + group_span;
    const std::vector<float> left = noise(reach, 1);
    const std::vector<float> right = noise(reach, 2);
    KernelOutput out{std::vector<float>(count), std::vector<float>(count),
            PhaseWalk{.offset = 3, .rem = start_rem, .step_whole = step.whole, .step_rem = step.rem,
                      .denominator = step.denominator}};
    kernel(table.data(), out.walk, count, left.data(), right.data(), out.left.data(), out.right.data());
    return out;
}

// Frames computed in groups equal frames computed one at a time, on every vector width, for
// counts that are and are not whole groups, and the walk ends at the same place.
TEST(PolyphaseKernelTest, GroupsOfFramesGiveWhatSingleFramesGive) {
    // Steps with rem 0 and denominator 1 are whole steps, and their rem starts and stays at 0.
    const Step steps[] = {
        {0, 147, 160},  // 44.1 -> 48 kHz
        {1, 13, 147},   // 48 -> 44.1 kHz
        {0, 147, 320},  // 44.1 -> 96 kHz
        {2, 0, 1},      // 96 -> 48 kHz
        {1, 67, 80},    // 88.2 -> 48 kHz
        {4, 0, 1},      // 192 -> 48 kHz
        {1, 0, 1},      // equal rates
    };
    const AlignedFloats sinc = build_sinc_table(0.9);
    for (const Step& step : steps) {
        // The phase table depends on the denominator and the group table also on the whole step,
        // so both are rebuilt for each step.
        const AlignedFloats phases = build_phase_table(sinc, step.denominator);
        const AlignedFloats groups = build_group_table(phases, step.denominator, step.whole, step.rem);
        for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{1001}}) {
            // The walk starts partway through the phases, e.g. 160 / 3 = 53 of 160; for
            // denominator 1 this is 0.
            const std::uint64_t start_rem = step.denominator / 3;
            // The reference is computed once per step and count with the portable phase kernel,
            // then checked against the group kernel at both widths.
            const KernelOutput single = run_kernel(select_polyphase_kernel(TableKind::phase, VectorWidth::portable), phases, step,
                                   start_rem, count);
            for (const VectorWidth width : {VectorWidth::best, VectorWidth::portable}) {
                SCOPED_TRACE(::testing::Message() << "step " << step.whole << " + " << step.rem << "/"
                                                  << step.denominator << ", " << count << " frames, width "
                                                  << static_cast<int>(width));
                const KernelOutput grouped = run_kernel(select_polyphase_kernel(TableKind::groups, width), groups, step, start_rem,
                                        count);
                EXPECT_EQ(grouped.walk.offset, single.walk.offset);
                EXPECT_EQ(grouped.walk.rem, single.walk.rem);
                for (std::size_t j = 0; j < count; ++j) {
                    ASSERT_NEAR(grouped.left[j], single.left[j], 2e-6f) << j;
                    ASSERT_NEAR(grouped.right[j], single.right[j], 2e-6f) << j;
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvane
