#include "support/pulse_test_server.h"

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

TEST(PulseTestServer, ServesItsSinksUnderTheirDescriptions) {
    PulseTestServer server({{"first", "First Test Sink"}, {"second", "Second Sink"}});
    ASSERT_TRUE(server.running()) << server.log();
    const std::string sinks = server.pactl({"list", "sinks"});
    EXPECT_NE(sinks.find("Description: First Test Sink"), std::string::npos) << sinks;
    EXPECT_NE(sinks.find("float32le 2ch 48000Hz"), std::string::npos) << sinks;
    EXPECT_NE(server.pactl({"info"}).find("Default Sink: first"), std::string::npos);

    ASSERT_GE(server.add_null_sink({"third", "Third Sink"}), 0);
    EXPECT_NE(server.pactl({"list", "sinks"}).find("Description: Third Sink"), std::string::npos);
}

}  // namespace
}  // namespace orvane::test
