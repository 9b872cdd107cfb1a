// Where front left and front right sit in a frame of a sink's channel map.
#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/sessions/pulse_monitor_capture.h"

namespace orvane {
namespace {

TEST(FrontChannelPositions, FollowsTheMapNotTheChannelOrder) {
    struct Case {
        std::string map;
        std::array<std::uint8_t, 2> positions;
    };
    for (const Case& c : {
             Case{"stereo", {0, 1}},
             Case{"front-right,front-left", {1, 0}},
             Case{"front-left,front-center,front-right,rear-center", {0, 2}},
             Case{"surround-51", {0, 1}},
             Case{"front-center,lfe,front-left,front-right,rear-left,rear-right", {2, 3}},
             Case{"surround-71", {0, 1}},
             // Without both front channels: the first two, or the one channel twice.
             Case{"aux0,aux1,aux2", {0, 1}},
             Case{"front-left,front-center", {0, 1}},
             Case{"mono", {0, 0}},
         }) {
        pa_channel_map map;
        ASSERT_NE(pa_channel_map_parse(&map, c.map.c_str()), nullptr) << c.map;
        EXPECT_EQ(front_channel_positions(map), c.positions) << c.map;
    }
}

}  // namespace
}  // namespace orvane
