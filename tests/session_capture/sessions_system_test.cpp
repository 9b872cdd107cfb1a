// The session listing against a private PulseAudio server, with real playing processes.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include "platform/sessions/system_session_backend.h"
#include "session_capture/app_sessions.h"
#include "session_capture/process_tree.h"
#include "support/child_process.h"
#include "support/pulse_test_server.h"
#include "support/silent_server.h"

namespace orvane {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

// Each test gets its own test server with sinks "first" and "second" and a fresh backend. SetUp
// stops the test, showing the server's log, when the server did not start.
class SessionsOnPulse : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.running()) << server.log(); }

    // A tone_player on the given sink; name empty lets the client library name the stream.
    std::unique_ptr<test::ChildProcess> start_player(const std::string& name,
                                                     const std::string& sink = "first",
                                                     int children = 0) {
        // The sink is chosen through the child's PULSE_SINK environment variable, not through an
        // argument of the helper.
        std::vector<std::string> argv{ORVANE_TONE_PLAYER};
        if (!name.empty()) argv.insert(argv.end(), {"--name", name});
        // Only the process-tree test asks for children, so that the playing streams belong to
        // processes below the started one.
        if (children > 0) argv.insert(argv.end(), {"--children", std::to_string(children)});
        return std::make_unique<test::ChildProcess>(argv, test::ChildProcess::Options{{"PULSE_SINK=" + sink}});
    }

    // Waits until the server holds this many streams, so that the next one gets a later index.
    void wait_for_streams(std::size_t count) {
        // Polls every 20 ms for up to 15 s. A listing that fails counts the same as too few
        // streams, so a slow server start only delays the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto inputs = backend.list_sink_inputs();
            if (inputs && inputs->size() >= count) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // FAIL returns from this helper and fails only the current test. The pactl listing shows
        // what the server did hold.
        FAIL() << "the server never held " << count << " streams:\n"
               << server.pactl({"list", "sink-inputs"});
    }

    // Members are constructed in declaration order, so the server exists before the backend and is
    // destroyed after it.
    test::PulseTestServer server{{{"first", "First Sink"}, {"second", "Second Sink"}}};
    SystemSessionBackend backend;
};

TEST_F(SessionsOnPulse, ListsSinkBySinkWithTheFirstStreamOfEachName) {
    // Started first, so this stream holds the lowest index, although its sink is listed second.
    auto late_sink = start_player("Zebra Player", "second");
    wait_for_streams(1);
    auto aardvark = start_player("Aardvark Player");
    wait_for_streams(2);
    auto zebra = start_player("Zebra Player");
    wait_for_streams(3);
    // pacat names its stream after its binary, which is no name: the executable's is used.
    test::ChildProcess pacat({"pacat", "--playback", "--raw", "--latency-msec=50", "/dev/zero"},
                             {.environment = {"PULSE_SINK=first"}, .log_path = "/dev/null"});
    wait_for_streams(4);

    // Sink "first" comes before "second", and within a sink the streams come by index. The later
    // Zebra Player on "first" is therefore kept, and the one on "second" is dropped as a repeated
    // name. Pacat appears under its executable's name with the first letter upper-cased.
    EXPECT_THAT(list_app_sessions(backend),
                ElementsAre("[App] Aardvark Player", "[App] Zebra Player", "[App] Pacat"));
    const auto found = find_session_pid_by_name(backend, "Zebra Player");
    ASSERT_TRUE(found.has_value());
    // The lookup returns the stream kept by the listing, not the earlier one on the other sink.
    EXPECT_EQ(found->pid, static_cast<std::uint32_t>(zebra->pid()));
    // Name lookup is case-sensitive, so a lower-case spelling finds nothing.
    EXPECT_EQ(find_session_pid_by_name(backend, "zebra player"), std::nullopt);
}

TEST_F(SessionsOnPulse, LeavesOutThisProgramAndStreamsWithoutALiveProcess) {
    // A stream of this very process, under a name that does not give it away.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    int error = 0;
    // A null server lets the client library pick its default server. The stream stays open until
    // pa_simple_free at the end of the test.
    pa_simple* own = pa_simple_new(nullptr, "Innocent Name", PA_STREAM_PLAYBACK, nullptr, "Own",
                                   &spec, nullptr, nullptr, &error);
    ASSERT_NE(own, nullptr) << error;
    // The name resembles this program's own output, and the expectation below shows that it is
    // left out too.
    auto named_like_us = start_player("ORVANE Output");
    // Streams that claim a process id which is someone else's, or nobody's.
    test::ChildProcess claims_init(
        {"pacat", "--playback", "--raw", "--property=application.name=Claims Init", "/dev/zero"},
        {.environment = {"PULSE_PROP=application.process.id=1"}, .log_path = "/dev/null"});
    // PULSE_PROP overrides the process id that the client reports. This one names a pid that is
    // meant to belong to no live process.
    test::ChildProcess claims_nobody(
        {"pacat", "--playback", "--raw", "--property=application.name=Claims Nobody", "/dev/zero"},
        {.environment = {"PULSE_PROP=application.process.id=999999999"}, .log_path = "/dev/null"});
    auto visible = start_player("Visible Player");
    // Five streams: this process's own, the look-alike name, the two false pids and the visible
    // player.
    wait_for_streams(5);

    // Of the five, only the ordinary helper, which runs under its own live pid, is listed.
    EXPECT_THAT(list_app_sessions(backend), ElementsAre("[App] Visible Player"));
    pa_simple_free(own);
}

TEST_F(SessionsOnPulse, AParentWithTwoPlayingChildrenIsOneApplication) {
    // With --children 2 the two streams come from the child processes, so two streams are awaited.
    auto parent = start_player("Tone Tree", "first", 2);
    wait_for_streams(2);

    EXPECT_THAT(list_app_sessions(backend), ElementsAre("[App] Tone Tree"));
    const auto found = find_session_pid_by_name(backend, "Tone Tree");
    ASSERT_TRUE(found.has_value());
    // The found pid is one of the children, and its parent in the snapshot is the started helper.
    const ProcessSnapshot snapshot = backend.snapshot_processes();
    ASSERT_TRUE(snapshot.contains(found->pid));
    EXPECT_EQ(snapshot.at(found->pid).parent_id, static_cast<std::uint32_t>(parent->pid()));

    // The climb reaches the parent (same executable) and stops below this test program.
    const ProcessIdentity root = resolve_root_process(*found, snapshot);
    // The climb from a child ends at the helper and does not go up to this test process.
    EXPECT_EQ(root.pid, static_cast<std::uint32_t>(parent->pid()));
    // Collects the streams of every process under the root. Here these are the two children, which
    // have different pids.
    const auto tree_streams = sink_inputs_of_process_tree(*backend.list_sink_inputs(), root, snapshot);
    ASSERT_EQ(tree_streams.size(), 2u);
    EXPECT_NE(tree_streams[0].process->pid, tree_streams[1].process->pid);
    // The tree holds exactly the root and its two playing children.
    EXPECT_THAT(process_tree(root, snapshot),
                UnorderedElementsAre(root.pid, tree_streams[0].process->pid,
                                     tree_streams[1].process->pid));
}

// A paused stream is still an application's session, and the listing says it is paused until
// it plays again.
TEST_F(SessionsOnPulse, TellsAPausedStreamFromAPlayingOne) {
    // The helper opens one playing stream and one paused stream. SIGUSR1 later makes the paused
    // one play.
    test::ChildProcess player({ORVANE_PAUSABLE_PLAYER, "--name", "Half Paused", "--playing", "1", "--paused", "1"},
                              {.environment = {"PULSE_SINK=first"}});
    wait_for_streams(2);
    // Returns -1 when the listing fails, so a failed listing never matches a wanted count.
    const auto paused_count = [&] {
        const auto inputs = backend.list_sink_inputs();
        return inputs ? std::ranges::count_if(*inputs, [](const SinkInput& input) { return input.paused; }) : -1;
    };
    // PipeWire's pulse server shows a new stream as corked until its node first runs.
    const auto wait_for_paused = [&](std::ptrdiff_t wanted) {
        // Polls for up to 15 s, then returns the last count so that the assertion shows what was
        // actually seen.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (paused_count() != wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return paused_count();
    };
    EXPECT_EQ(wait_for_paused(1), 1) << server.pactl({"list", "sink-inputs"});
    // Both streams belong to one process, so the paused stream adds no second entry.
    EXPECT_THAT(list_app_sessions(backend), ElementsAre("[App] Half Paused"));

    player.signal(SIGUSR1);
    // After the signal, no stream is reported as paused.
    EXPECT_EQ(wait_for_paused(0), 0) << server.pactl({"list", "sink-inputs"});
}

TEST_F(SessionsOnPulse, FindsTheProcessOfAStreamThroughItsClient) {
    if (server.server() != test::SoundServer::pipewire)
        GTEST_SKIP() << "only PipeWire's own clients play streams that carry no process";
    const std::string tone = server.folder() + "/tone.wav";
    bool made = false;
    // sox writes a 60 s, 48 kHz stereo sine file. The made flag tells whether the command
    // succeeded.
    test::run_captured({"sox", "-n", "-r", "48000", "-c", "2", tone, "synth", "60", "sine", "440"}, &made);
    ASSERT_TRUE(made);
    // pw-cat is a native PipeWire client. XDG_RUNTIME_DIR points it at the test server's PipeWire
    // socket instead of the user's.
    test::ChildProcess native({"pw-cat", "--playback", "--target", "first", tone},
                              {.environment = {"XDG_RUNTIME_DIR=" + server.pipewire_runtime_dir()}});
    auto player = start_player("Tone Player");
    wait_for_streams(2);

    const auto inputs = backend.list_sink_inputs();
    ASSERT_TRUE(inputs.has_value()) << inputs.error();
    // Collects the pid of every stream that has a process resolved. The expectation below shows
    // that the native client's stream gets one through its client.
    std::vector<std::uint32_t> pids;
    for (const auto& input : *inputs)
        if (input.process) pids.push_back(input.process->pid);
    EXPECT_THAT(pids, UnorderedElementsAre(static_cast<std::uint32_t>(native.pid()),
                                           static_cast<std::uint32_t>(player->pid())))
        << server.pactl({"list", "sink-inputs"});
    // The native client is listed under its executable's name, with the first letter upper-cased.
    EXPECT_THAT(list_app_sessions(backend), UnorderedElementsAre("[App] Pw-cat", "[App] Tone Player"));
}

TEST(DeadServer, GivesAClearErrorWhenNobodyListens) {
    const test::SilentServer server;
    // Nothing accepts on this address, so the call fails on connecting and never reaches the 2000
    // ms wait.
    SystemSessionBackend backend(server.nobody_address(), std::chrono::milliseconds(2000));
    const auto inputs = backend.list_sink_inputs();
    ASSERT_FALSE(inputs.has_value());
    EXPECT_THAT(inputs.error(), testing::StartsWith("cannot connect to the PulseAudio server: "));
    // A failed listing yields an empty session list rather than an error.
    EXPECT_TRUE(list_app_sessions(backend).empty());
}

TEST(DeadServer, GivesUpOnAServerThatNeverAnswers) {
    const test::SilentServer server;
    ASSERT_TRUE(server.listening());
    // This server accepts connections but never replies, so the 300 ms limit runs out.
    SystemSessionBackend backend(server.address(), std::chrono::milliseconds(300));
    const auto inputs = backend.list_sink_inputs();
    ASSERT_FALSE(inputs.has_value());
    // The timeout message quotes the configured limit in milliseconds.
    EXPECT_EQ(inputs.error(), "the PulseAudio server did not answer within 300 ms");
    // A name lookup on a failed listing yields nothing.
    EXPECT_EQ(find_session_pid_by_name(backend, "Anything"), std::nullopt);
}

// A listing that a server took and never answered is not waited for again: later listings
// fail at once without connecting again, until a server answers; one started afterwards is used.
TEST(UnansweringServer, IsWaitedForOnceAndOneThatComesIsUsed) {
    test::SilentServer silent;
    ASSERT_TRUE(silent.listening());
    // The final argument 1 overwrites any PULSE_SERVER value already set.
    setenv("PULSE_SERVER", silent.address().c_str(), 1);
    // No address is given, yet the silent server records a connection, so the backend reached it
    // through PULSE_SERVER.
    SystemSessionBackend backend({}, std::chrono::milliseconds(300));
    const auto first = backend.list_sink_inputs();
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), "the PulseAudio server did not answer within 300 ms");
    // The first listing made exactly one connection to the silent server.
    EXPECT_EQ(silent.accepted_before_now(), 1);
    // Each round makes two calls, one listing and one session list, so six calls in all. Each of
    // them fails at once with the same error.
    for (int i = 0; i < 3; ++i) {
        const auto later = backend.list_sink_inputs();
        ASSERT_FALSE(later.has_value());
        EXPECT_EQ(later.error(), first.error());
        EXPECT_TRUE(list_app_sessions(backend).empty());
    }
    // Still one accepted connection, so none of the six later calls connected again.
    EXPECT_EQ(silent.accepted_before_now(), 1) << "a later listing connected again";

    // The silent server is closed before a real one starts.
    silent.close();
    test::PulseTestServer server;
    ASSERT_TRUE(server.running()) << server.log();
    test::ChildProcess player({ORVANE_TONE_PLAYER, "--name", "Comeback Tone"});
    // Polls every 50 ms for up to 30 s. The backend must first notice that a server answers, and
    // the player must then open its stream.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (list_app_sessions(backend).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_THAT(list_app_sessions(backend), testing::ElementsAre("[App] Comeback Tone"));
}

}  // namespace
}  // namespace orvane
