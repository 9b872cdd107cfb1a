#include "platform/resampler/polyphase_kernel.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/resampler/sinc_table.h"

namespace orvane {
namespace {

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
    const AlignedFloats phases = build_phase_table(sinc, 147);
    struct Case {
        TableKind kind;
        const AlignedFloats& table;
        PhaseWalk walk;
    };
    const Case cases[] = {
        {TableKind::phase, phases, {.offset = 0, .rem = 0, .step_whole = 1, .step_rem = 13, .denominator = 147}},
        {TableKind::interpolation, sinc, {.offset = 3, .rem = 5, .step_whole = 0, .step_rem = 46'001, .denominator = 48'001}},
    };
    constexpr std::size_t count = 800;
    for (const Case& c : cases) {
        std::vector<float> wide_l(count), wide_r(count), base_l(count), base_r(count);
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

}  // namespace
}  // namespace orvane
