/*
 * Checks PulseTestServer end to end. Its sinks must appear under their descriptions in float32
 * stereo at 48 kHz, with the first as the default, and a sink added later must be listed.
 * ORVANE_SOUND_SERVER must pick the server that runs. SoundServerSetting changes the process
 * environment for one scope, so chosen_sound_server() and any server built inside that scope see
 * the new value.
 */
#include "support/pulse_test_server.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvane::test {
namespace {

TEST(PulseTestServer, ServesItsSinksUnderTheirDescriptions) {
    PulseTestServer server({{"first", "First Test Sink"}, {"second", "Second Sink"}});
    ASSERT_TRUE(server.running()) << server.log();
    const std::string sinks = server.pactl({"list", "sinks"});
    EXPECT_NE(sinks.find("Description: First Test Sink"), std::string::npos) << sinks;
    EXPECT_NE(sinks.find("Description: Second Sink"), std::string::npos) << sinks;
    // The constructor's default rate and channels, 48000 and 2, show up in pactl's sample
    // specification text.
    EXPECT_NE(sinks.find("float32le 2ch 48000Hz"), std::string::npos) << sinks;
    EXPECT_NE(server.pactl({"info"}).find("Default Sink: first"), std::string::npos);

    ASSERT_GE(server.add_null_sink({"third", "Third Sink"}), 0);
    EXPECT_NE(server.pactl({"list", "sinks"}).find("Description: Third Sink"), std::string::npos);
}

TEST(PulseTestServer, RunsTheServerThatTheSettingNames) {
    PulseTestServer server;
    ASSERT_TRUE(server.running()) << server.log();
    EXPECT_EQ(chosen_sound_server(), server.server());
    const std::string info = server.pactl({"info"});
    // Only PipeWire's PulseAudio server names itself this way in pactl info, so this tells the two
    // apart independently of what server() reports.
    const bool on_pipewire = info.find("Server Name: PulseAudio (on PipeWire ") != std::string::npos;
    EXPECT_EQ(on_pipewire, server.server() == SoundServer::pipewire) << info;
}

// Sets ORVANE_SOUND_SERVER for one scope and puts the old value back.
class SoundServerSetting {
public:
    explicit SoundServerSetting(const char* value) {
        // getenv gives null when the variable is unset; old_ then stays empty, so the destructor
        // unsets the variable instead of setting it.
        if (const char* old = std::getenv("ORVANE_SOUND_SERVER")) old_ = old;
        setenv("ORVANE_SOUND_SERVER", value, 1);
    }
    ~SoundServerSetting() {
        if (old_) setenv("ORVANE_SOUND_SERVER", old_->c_str(), 1);
        else unsetenv("ORVANE_SOUND_SERVER");
    }

private:
    std::optional<std::string> old_;
};

TEST(PulseTestServer, ReadsTheSettingAndNamesAnUnknownServer) {
    {
        SoundServerSetting setting("");
        EXPECT_EQ(chosen_sound_server(), SoundServer::pulseaudio);
    }
    {
        SoundServerSetting setting("pipewire");
        EXPECT_EQ(chosen_sound_server(), SoundServer::pipewire);
    }
    // Kept alive to the end of the test so the server below is built while the unknown name is
    // set; its constructor fails and its log quotes the name.
    SoundServerSetting setting("jack");
    PulseTestServer server;
    EXPECT_FALSE(server.running());
    EXPECT_NE(server.log().find("'jack'"), std::string::npos) << server.log();
}

}  // namespace
}  // namespace orvane::test
