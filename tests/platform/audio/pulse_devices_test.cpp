/*
 * Runs the PulseAudio host and the device commands against a test server started with named null
 * sinks in each test. A host made by make_pulse_host is checked for its device list, each device's
 * reported formats, the defaults, which device monitors which, and what happens when the server
 * goes away, comes back, or takes connections without ever answering. Devices are named by their
 * descriptions, with all sinks listed before all monitors.
 */
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/device_commands.h"
#include "audio/device_lookup.h"
#include "audio/stream_format.h"
#include "platform/audio/pulse_host.h"
#include "support/pulse_test_server.h"
#include "support/silent_server.h"

namespace orvane {
namespace {

using platform::audio::Direction;
using platform::audio::SampleFormat;
using test::PulseTestServer;
using Sinks = std::vector<PulseTestServer::Sink>;

// An error comes back as a single "error: ..." entry, so a failed comparison shows its cause, and
// a device with no name reads as "?".
std::vector<std::string> names_of(platform::audio::Host& host) {
    std::vector<std::string> names;
    auto devices = host.devices();
    if (!devices) return {"error: " + devices.error()};
    for (const auto& device : *devices) names.push_back(device->name().value_or("?"));
    return names;
}

// The host asks the server again on each call, so a sink added after the host was made is listed
// next time.
TEST(PulseDevices, ListsSinksThenSourcesByDescriptionWithMonitors) {
    PulseTestServer server(Sinks{{"alpha", "Alpha Out"}, {"beta", "Beta Out"}});
    ASSERT_TRUE(server.running()) << server.log();
    auto host = platform::audio::make_pulse_host();

    EXPECT_EQ(names_of(*host),
              (std::vector<std::string>{"Alpha Out", "Beta Out", "Monitor of Alpha Out", "Monitor of Beta Out"}));
    EXPECT_EQ(list_output_devices(*host).dump(), R"(["Alpha Out","Beta Out"])");
    EXPECT_EQ(list_input_devices(*host, {}).dump(), R"(["Monitor of Alpha Out","Monitor of Beta Out"])");

    // A device added later is listed on the next call.
    ASSERT_GE(server.add_null_sink({"gamma", "Gamma Out"}), 0);
    EXPECT_EQ(list_output_devices(*host).dump(), R"(["Alpha Out","Beta Out","Gamma Out"])");
}

// The sink reports two channels at 48000 Hz in F32 and offers no input formats, and the monitor
// offers no output formats. The input is accepted at 44100 Hz, a rate the sink does not run at.
TEST(PulseDevices, ReportTheirOwnSpecAndAcceptF32AtAnyRate) {
    PulseTestServer server(Sinks{{"alpha", "Alpha Out"}});
    ASSERT_TRUE(server.running()) << server.log();
    auto host = platform::audio::make_pulse_host();
    auto devices = host->devices();
    ASSERT_TRUE(devices.has_value()) << devices.error();
    ASSERT_EQ(devices->size(), 2u);
    const auto& sink = *(*devices)[0];
    const auto& monitor = *(*devices)[1];

    const auto own = sink.default_output_config();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->channels, 2);
    EXPECT_EQ(own->sample_rate, 48000u);
    EXPECT_EQ(own->format, SampleFormat::F32);
    EXPECT_FALSE(sink.default_input_config().has_value());
    EXPECT_TRUE(sink.supported_input_configs()->empty());
    EXPECT_TRUE(monitor.supported_output_configs()->empty());

    const auto output = choose_output_config(sink);
    ASSERT_TRUE(output.has_value()) << output.error();
    EXPECT_EQ(output->native, 48000u);
    EXPECT_EQ(output->out_sr, 48000u);
    const auto input = choose_input_config(monitor, 44100);
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_EQ(input->channels, 2);
    EXPECT_EQ(input->sample_rate, 44100u);  // the server converts
}

// The defaults are read from the server on each call, so changing the default sink and source
// changes what the host reports.
TEST(PulseDevices, DefaultsFollowTheServer) {
    PulseTestServer server(Sinks{{"alpha", "Alpha Out"}, {"beta", "Beta Out"}});
    ASSERT_TRUE(server.running()) << server.log();
    auto host = platform::audio::make_pulse_host();
    EXPECT_EQ(get_default_devices(*host)["output"], "Alpha Out");

    ASSERT_TRUE(server.set_default_sink("beta")) << server.log();
    server.pactl({"set-default-source", "alpha.monitor"});
    EXPECT_EQ(get_default_devices(*host).dump(), R"({"input":"Monitor of Alpha Out","output":"Beta Out"})");

    auto chosen = choose_output_device(*host, std::nullopt);
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ((*chosen)->name(), "Beta Out");
    EXPECT_EQ(choose_output_device(*host, "beta").error(), "Output device 'beta' not found");  // server names are no names
}

// monitors() holds only from a monitor to its own sink. Neither a sink nor a monitor counts as
// monitoring itself.
TEST(PulseDevices, AMonitorHearsItsOwnSinkOnly) {
    PulseTestServer server(Sinks{{"alpha", "Alpha Out"}, {"beta", "Beta Out"}});
    ASSERT_TRUE(server.running()) << server.log();
    auto host = platform::audio::make_pulse_host();
    auto devices = host->devices();
    ASSERT_TRUE(devices.has_value()) << devices.error();
    ASSERT_EQ(devices->size(), 4u);
    const auto& alpha = *(*devices)[0];
    const auto& beta = *(*devices)[1];
    const auto& alpha_monitor = *(*devices)[2];

    EXPECT_TRUE(alpha_monitor.monitors(alpha));
    EXPECT_FALSE(alpha_monitor.monitors(beta));
    EXPECT_FALSE(alpha.monitors(alpha));
    EXPECT_FALSE(alpha_monitor.monitors(alpha_monitor));
    // Without a real source the server's default input is the default sink's monitor.
    const auto default_input = host->default_input_device();
    ASSERT_TRUE(default_input);
    EXPECT_TRUE(default_input->monitors(*host->default_output_device()));
}

// The host outlives the server. Afterwards, listing fails with a message, the defaults are null or
// empty, and choosing a device fails, until a new server lets the same host work again.
TEST(PulseDevices, AServerThatIsGoneGivesErrorsAndOneThatIsBackIsUsedAgain) {
    auto host = platform::audio::make_pulse_host();
    {
        PulseTestServer server(Sinks{{"alpha", "Alpha Out"}});
        ASSERT_TRUE(server.running()) << server.log();
        EXPECT_EQ(list_output_devices(*host).dump(), R"(["Alpha Out"])");
    }
    const auto devices = host->devices();
    ASSERT_FALSE(devices.has_value());
    EXPECT_FALSE(devices.error().empty());
    EXPECT_EQ(host->default_output_device(), nullptr);
    EXPECT_EQ(get_default_devices(*host).dump(), R"({"input":"","output":""})");
    EXPECT_EQ(choose_output_device(*host, std::nullopt).error(), "No default output device");

    PulseTestServer again(Sinks{{"beta", "Beta Out"}});
    ASSERT_TRUE(again.running()) << again.log();
    EXPECT_EQ(list_output_devices(*host).dump(), R"(["Beta Out"])");
}

// A server that takes connections and never answers: the first call gives up at the answer
// limit (libpulse alone waits 30 s for it), later ones answer at once, also those of a host
// made afterwards (each start of the audio makes its own), without connecting again; and a
// real server started afterwards at the same address is used.
TEST(PulseDevices, AServerThatNeverAnswersIsWaitedForOnceAndOneThatComesIsUsed) {
    test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    // The last argument 1 overwrites any value already set, so libpulse connects to the silent
    // server.
    setenv("PULSE_SERVER", silent.address().c_str(), 1);
    auto host = platform::audio::make_pulse_host();

    // Well below libpulse's own 30 s, well above the 5 s limit on a loaded machine.
    constexpr auto kFirstAnswerBound = std::chrono::seconds(20);
    // Run on its own thread so the wait can be bounded and a hang fails the test instead of
    // blocking it.
    auto first = std::async(std::launch::async, [&] { return list_output_devices(*host).dump(); });
    ASSERT_EQ(first.wait_for(kFirstAnswerBound), std::future_status::ready);
    // A server that never answers gives an empty list rather than an error.
    EXPECT_EQ(first.get(), "[]");
    EXPECT_EQ(silent.accepted_before_now(), 1);

    EXPECT_EQ(get_default_devices(*host).dump(), R"({"input":"","output":""})");
    EXPECT_EQ(list_input_devices(*host, {}).dump(), "[]");
    const auto devices = host->devices();
    ASSERT_FALSE(devices.has_value());
    EXPECT_FALSE(devices.error().empty());
    EXPECT_EQ(choose_output_device(*host, std::nullopt).error(), "No default output device");
    EXPECT_EQ(silent.accepted_before_now(), 1) << "a later call connected again";

    auto later_host = platform::audio::make_pulse_host();
    // The later host does not connect again: a lookup by name reports the silent server, while the
    // default lookup finds no device.
    EXPECT_EQ(choose_output_device(*later_host, "Alpha Out").error(),
              "The sound server takes connections but does not answer");
    EXPECT_EQ(choose_output_device(*later_host, std::nullopt).error(), "No default output device");
    EXPECT_EQ(list_output_devices(*platform::audio::make_pulse_host()).dump(), "[]");
    EXPECT_EQ(silent.accepted_before_now(), 1) << "a host made later connected again";

    // The silent server stops listening, and its address is made to lead to a real server's socket
    // before PULSE_SERVER is set again.
    silent.close();
    PulseTestServer server(Sinks{{"alpha", "Alpha Out"}});
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_TRUE(silent.lead_to(server.socket_path()));
    setenv("PULSE_SERVER", silent.address().c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string listed;
    // Polls every 50 ms for at most 30 s, until the first host lists a device again.
    while ((listed = list_output_devices(*host).dump()) == "[]" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(listed, R"(["Alpha Out"])");
    EXPECT_EQ(get_default_devices(*host)["output"], "Alpha Out");
    // A host made after the server's return finds the device by name as well.
    auto host_after_return = platform::audio::make_pulse_host();
    const auto output = choose_output_device(*host_after_return, "Alpha Out");
    ASSERT_TRUE(output.has_value()) << output.error();
    EXPECT_EQ(device_name_of(**output), "Alpha Out");
}

}  // namespace
}  // namespace orvane
