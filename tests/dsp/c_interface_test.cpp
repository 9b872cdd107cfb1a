/*
 * Calls a C routine that drives the whole engine interface and expects 1, the clip state after a
 * 4.0 sample; it returns -1 when creation fails and -2 when the sub-bass meter is not positive.
 */
#include <gtest/gtest.h>

extern "C" int orvane_c_round_trip(void);

TEST(EngineInterface, UsableFromC) { EXPECT_EQ(orvane_c_round_trip(), 1); }
