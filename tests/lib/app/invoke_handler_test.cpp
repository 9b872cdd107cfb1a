// The command dispatcher, called by name with JSON arguments as the page calls it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "app_fixture.h"
#include "audio/memory_devices.h"
#include "shared/params.h"
#include "session_capture/memory_sessions.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Dispatcher adds nothing to AppFixture; each test goes through the fixture's call, and checks the
// handled, ok and text fields of the Answer it returns.
class Dispatcher : public AppFixture {};

TEST_F(Dispatcher, MatchesWholeNamesExactly) {
    EXPECT_TRUE(call("get_platform").handled);
    // The match is exact and case-sensitive. Any of these names fails at the lookup, so handled is
    // false, rather than the command running and failing with ok false. Failing names include a
    // changed case, one letter more or less, a leading or trailing space, a newline, or the empty
    // name.
    for (const char* name : {"Get_platform", "GET_PLATFORM", "get_platform ", " get_platform", "get_platfor",
                             "get_platformx", "get", "", "set_param\n", "check_screen_capture_permission_",
                             "check_screen_capture_permissio"}) {
        // SCOPED_TRACE adds the name to any failure, because a loop failure would otherwise point
        // only at the shared line.
        SCOPED_TRACE(name);
        EXPECT_FALSE(call(name).handled);
    }
    // A name with a zero byte inside is no prefix match either.
    EXPECT_FALSE(call(std::string_view("get_platform\0x", 14)).handled);
}

TEST_F(Dispatcher, ConstantAnswers) {
    const struct {
        const char* command;
        const char* answer;
    } cases[] = {
        {"get_platform", "\"linux\""},
        {"is_tap_alive", "true"},
        {"check_screen_capture_permission", "true"},
        {"debug_log", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // All four get the same msg argument. Commands that take no msg ignore it. Each answer is
        // JSON text: a quoted string for the platform, and null for debug_log.
        const Answer answer = call(c.command, R"({"msg":"hello"})");
        EXPECT_TRUE(answer.ok) << answer.text;
        EXPECT_EQ(answer.text, c.answer);
    }
}

TEST_F(Dispatcher, RejectsMissingAndIllTypedArgumentsWithoutRunningTheBody) {
    Params before;
    before.angle = 30.0f;
    // The stored params start away from the defaults, with angle 30. A body that ran and stored a
    // default or a parsed value would then differ from before.
    state().params->params = before;
    // Errors read "invalid args `arg` for command `cmd`: reason". Key names are case-sensitive, so
    // "Key" counts as missing. An array in place of an object also counts as missing. When several
    // arguments are bad, the one the command reads first is named: {"key":7,"value":"x"} reports
    // key.
    const struct {
        const char* command;
        const char* args;
        std::string error;
    } cases[] = {
        {"set_param", R"({"value":1})",
         "invalid args `key` for command `set_param`: command set_param missing required key key"},
        {"set_param", "{}", "invalid args `key` for command `set_param`: command set_param missing required key key"},
        {"set_param", R"({"Key":"angle","value":1})",
         "invalid args `key` for command `set_param`: command set_param missing required key key"},
        {"set_param", R"({"key":"angle"})",
         "invalid args `value` for command `set_param`: command set_param missing required key value"},
        {"set_param", R"({"key":"angle","value":"30"})",
         "invalid args `value` for command `set_param`: invalid type: string \"30\", expected a number"},
        {"set_param", R"({"key":"angle","value":null})",
         "invalid args `value` for command `set_param`: invalid type: null, expected a number"},
        {"set_param", R"({"key":7,"value":"x"})",
         "invalid args `key` for command `set_param`: invalid type: integer 7, expected a string"},
        {"save_preset", R"({"name":null})",
         "invalid args `name` for command `save_preset`: invalid type: null, expected a string"},
        {"load_preset", R"({"name":["A"]})",
         "invalid args `name` for command `load_preset`: invalid type: array, expected a string"},
        {"delete_preset", "[]",
         "invalid args `name` for command `delete_preset`: command delete_preset missing required key name"},
        {"start_stream", R"({"inputName":5,"outputName":null})",
         "invalid args `inputName` for command `start_stream`: invalid type: integer 5, expected a string or null"},
        {"start_stream", R"({"inputName":null,"outputName":false})",
         "invalid args `outputName` for command `start_stream`: invalid type: boolean false, expected a string or "
         "null"},
        {"debug_log", R"({"msg":{"text":"x"}})",
         "invalid args `msg` for command `debug_log`: invalid type: object, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        const Answer answer = call(c.command, c.args);
        // A known command is handled even when its arguments are rejected. Only ok turns false.
        EXPECT_TRUE(answer.handled);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, c.error);
    }
    // No body ran: nothing was stored, no file was written.
    EXPECT_EQ(current_params(), before);
    // list_presets answering [] shows that none of the save attempts stored a name.
    EXPECT_EQ(call("list_presets").text, "[]");
    // flush waits for any delayed settings write. Without it, the missing settings.json below
    // could only mean the write had not happened yet.
    state().settings_saver.flush();
    EXPECT_FALSE(std::filesystem::exists(data_file("settings.json")));
    EXPECT_FALSE(std::filesystem::exists(data_file("presets.json")));
    // No start_stream body ran, so no audio handle was made.
    EXPECT_FALSE(state().audio.handle.has_value());
}

TEST_F(Dispatcher, PlaylistCommandsReadTheirArgumentsInOrder) {
    // Indexes must be non-negative integers. A negative number is an invalid value, while a float
    // or a string is an invalid type. queue_revision also accepts null, and its type message says
    // so. reorder_queue reads from before to, so a missing from is reported even though to is bad
    // too.
    const struct {
        const char* command;
        const char* args;
        std::string error;  // empty: accepted
    } cases[] = {
        {"play_track_at", R"({"index":0})", ""},
        {"play_track_at", R"({"index":-1})",
         "invalid args `index` for command `play_track_at`: invalid value: integer -1, expected a non-negative integer"},
        {"play_track_at", R"({"index":1.5})",
         "invalid args `index` for command `play_track_at`: invalid type: floating point 1.5, expected a non-negative "
         "integer"},
        {"reorder_queue", R"({"to":"x"})",
         "invalid args `from` for command `reorder_queue`: command reorder_queue missing required key from"},
        {"reorder_queue", R"({"from":0,"to":"x"})",
         "invalid args `to` for command `reorder_queue`: invalid type: string \"x\", expected a non-negative integer"},
        {"get_playback_info", R"({"queue_revision":0})", ""},
        {"get_playback_info", R"({"queue_revision":null})", ""},
        {"get_playback_info", R"({"queue_revision":-1})",
         "invalid args `queue_revision` for command `get_playback_info`: invalid value: integer -1, expected a "
         "non-negative integer"},
        {"get_playback_info", R"({"queue_revision":"3"})",
         "invalid args `queue_revision` for command `get_playback_info`: invalid type: string \"3\", expected a "
         "non-negative integer or null"},
        {"get_playback_info", R"({"queue_revision":2.5})",
         "invalid args `queue_revision` for command `get_playback_info`: invalid type: floating point 2.5, expected "
         "a non-negative integer or null"},
        {"seek_to", R"({"position":0.5})", ""},
        {"set_loop_mode", R"({"mode":1})",
         "invalid args `mode` for command `set_loop_mode`: invalid type: integer 1, expected a string"},
        {"add_to_queue", R"({"paths":[]})", ""},
        {"toggle_playlist_panel", R"({"open":"yes"})",
         "invalid args `open` for command `toggle_playlist_panel`: invalid type: string \"yes\", expected a boolean"},
        {"toggle_playlist_panel", R"({"open":true})", "the window is not open"},
        {"open_audio_files", "{}", "the window is not open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        const Answer answer = call(c.command, c.args);
        EXPECT_TRUE(answer.handled);
        // ok must agree with whether an error was expected. On a mismatch the answer text is
        // printed to show what came back.
        EXPECT_EQ(answer.ok, c.error.empty()) << answer.text;
        if (!c.error.empty()) {
            EXPECT_EQ(answer.text, c.error);
        }
    }
    // get_playback_info also answers with no arguments. The queue is still empty, since
    // add_to_queue with an empty list added nothing.
    EXPECT_THAT(call("get_playback_info").text, StartsWith(R"({"queue":[],)"));
}

TEST_F(Dispatcher, ArgumentsThatAreNoJsonRejectEveryReadingCommand) {
    // Arguments that fail to parse are reported against the first argument the command reads, here
    // name.
    const Answer answer = call("save_preset", "{\"name\":");
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.text, StartsWith("invalid args `name` for command `save_preset`: the arguments are not JSON"));
    // Commands without arguments never look at them.
    EXPECT_TRUE(call("get_platform", "not json").ok);
}

TEST_F(Dispatcher, NumbersOfAnyFormAreNumbersAndFurtherKeysAreIgnored) {
    // The integer 30 fills a float field and is printed back as 30.0.
    EXPECT_TRUE(call("set_param", R"({"key":"angle","value":30})").ok);
    EXPECT_THAT(call("get_all_params").text, StartsWith(R"({"angle":30.0,)"));
    // Key order is free, 1.25e1 is stored as 12.5, and an unknown key is skipped even when it
    // holds nested arrays and objects.
    EXPECT_TRUE(call("set_param", R"({"value":1.25e1,"key":"distance","unused":[1,{"a":null}]})").ok);
    EXPECT_THAT(call("get_all_params").text, StartsWith(R"({"angle":30.0,"distance":12.5,)"));

    // Only name is read, so name2 and extra have no effect.
    EXPECT_TRUE(call("save_preset", R"({"name":"WIDE","name2":"other","extra":1})").ok);
    EXPECT_EQ(call("list_presets").text, R"(["WIDE"])");
}

TEST_F(Dispatcher, AnswersAreTheProgramsOwnJson) {
    // The defaults are printed in a fixed field order: floats with a decimal point, mode and
    // head_size as integers, flags as booleans. The StartsWith checks above rely on angle and
    // distance coming first.
    EXPECT_EQ(call("get_all_params").text,
              R"({"angle":22.5,"distance":0.6,"expansion":0.5,"clarity":0.0,"mode":0,"bypass":false,)"
              R"("head_size":1,"v_bass_on":false,"v_bass_freq":80.0,"v_bass_weight":0.35,"mid_comp_on":false,)"
              R"("mid_comp_amount":0.0})");
    // An unknown preset is not an error. It answers null.
    EXPECT_EQ(call("load_preset", R"({"name":"none such"})").text, "null");
    // With nothing streaming, the meters answer their quiet values.
    EXPECT_EQ(call("get_clip_status").text, "false");
    EXPECT_EQ(call("get_vbass_level").text, "0.0");
}

TEST_F(Dispatcher, DeviceCommandsListApplicationsFirstAndRepairNamesThatAreNoUtf8) {
    // The input whose name cannot be read does not appear in the list below. Both outputs named
    // Speakers appear, so duplicates are kept.
    audio_host_.set_devices({
        test::output_device("Speakers"),
        test::input_device("Microphone"),
        test::input_device(std::nullopt),  // its name cannot be read
        test::input_device("Caf\xE9 Mic"),
        test::output_device("Speakers"),
    });
    audio_host_.set_default_input(1);
    // With no default output, get_default_devices answers an empty string for it.
    audio_host_.set_default_output(std::nullopt);
    test::MemorySessions apps;
    // One application stream is added. It is listed under its stream name with the "[App] "
    // prefix, ahead of every device.
    apps.add_stream(0, 1, "Music Player", apps.add_process(40, "player", "/usr/bin/player"), "player");
    sessions_ = apps.backend;

    // The lone byte 0xE9 is not valid UTF-8 and comes back as U+FFFD, whose UTF-8 bytes are EF BF
    // BD.
    EXPECT_EQ(call("list_input_devices").text, "[\"[App] Music Player\",\"Microphone\",\"Caf\xEF\xBF\xBD Mic\"]");
    EXPECT_EQ(call("list_output_devices").text, R"(["Speakers","Speakers"])");
    EXPECT_EQ(call("get_default_devices").text, R"({"input":"Microphone","output":""})");

    // A failed enumeration is not an error. Inputs keep the application streams, and outputs
    // become empty.
    audio_host_.set_enumeration_error("no server");
    EXPECT_EQ(call("list_input_devices").text, R"(["[App] Music Player"])");
    EXPECT_EQ(call("list_output_devices").text, "[]");
}

// Session services whose sound server answers with an exception.
class ThrowingSessions final : public SessionBackend {
public:
    // It throws instead of returning an error value. This shows that an exception escaping a
    // command body is caught.
    std::expected<std::vector<SinkInput>, std::string> list_sink_inputs() override {
        throw std::runtime_error("the sound server answered nonsense");
    }
    ProcessSnapshot snapshot_processes() override { return {}; }
    std::optional<std::string> executable_path(std::uint32_t) override { return std::nullopt; }
    std::uint32_t own_process_id() const override { return 1; }
};

TEST_F(Dispatcher, AnExceptionInABodyBecomesThatCallsErrorText) {
    ThrowingSessions throwing;
    // The context is built by hand so that this one call uses the throwing backend. The fixture's
    // call keeps its own sessions.
    CommandContext context{state(), audio_host_, throwing};
    auto recorded = std::make_shared<Answer>();
    // The callback receives ok and text. It writes them through a shared pointer it holds a copy
    // of, so the test can read them after invoke_handler returns.
    webview::Reply reply("list_input_devices", [recorded](bool ok, std::string text) {
        recorded->ok = ok;
        recorded->text = std::move(text);
    });
    // invoke_handler returns true because the name is known, although the body threw. The
    // exception's message becomes the error text.
    EXPECT_TRUE(invoke_handler(context, "list_input_devices", "{}", reply));
    EXPECT_FALSE(recorded->ok);
    EXPECT_EQ(recorded->text, "the sound server answered nonsense");
    // The program goes on serving.
    EXPECT_TRUE(call("get_platform").ok);
}

class DispatcherWithoutEngine : public AppFixture {
protected:
    // The fixture is given an EngineHandle holding nullptr, so no engine exists.
    DispatcherWithoutEngine() : AppFixture(std::make_shared<EngineHandle>(nullptr)) {}
};

// Without an engine, the meters still give their quiet answers and set_param still succeeds.
TEST_F(DispatcherWithoutEngine, MetersAnswerQuietly) {
    EXPECT_EQ(call("get_clip_status").text, "false");
    EXPECT_EQ(call("get_vbass_level").text, "0.0");
    EXPECT_TRUE(call("set_param", R"({"key":"bypass","value":1})").ok);
}

}  // namespace
}  // namespace orvane::testing
