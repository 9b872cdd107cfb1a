#pragma once

// The application's state over in-memory devices and sessions, with the stored files and the
// debug log in a folder of the test's own, and a way to call commands as the page does.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "lib/app/app_startup.h"
#include "lib/app/command_context.h"
#include "lib/app/invoke_handler.h"
#include "lib/app/param_commands.h"
#include "lib/data_folder.h"
#include "platform/audio/memory_host.h"
#include "platform/sessions/memory_session_backend.h"
#include "temporary_folder.h"
#include "webview/reply.h"

namespace orvane::testing {

// How one call ended.
struct Answer {
    bool handled = false;   // false: no such command
    bool ok = false;        // resolved (true) or rejected
    std::string text;       // the JSON answer, or the error text
};

class AppFixture : public ::testing::Test {
protected:
    // `engine`: the handle the state shares (a real engine by default).
    explicit AppFixture(std::shared_ptr<EngineHandle> engine = make_engine_handle())
        : state_(make_app_state(std::move(engine), make_shared_playback())) {}

    Answer call(std::string_view name, std::string_view args_json = "{}") {
        auto recorded = std::make_shared<Answer>();
        webview::Reply reply(std::string(name), [recorded](bool ok, std::string text) {
            recorded->ok = ok;
            recorded->text = std::move(text);
        });
        const bool handled = invoke_handler(context_, name, args_json, reply);
        EXPECT_EQ(reply.answered(), handled) << name << ": answered " << reply.answered() << ", handled " << handled;
        Answer answer = *recorded;  // before the reply goes and rejects an unanswered call
        answer.handled = handled;
        return answer;
    }

    std::filesystem::path data_file(const char* name) const { return *app_data_folder() / name; }

    AppState& state() { return *state_; }
    Params current_params() { return get_all_params(*state_); }

    TemporaryFolder folder_;
    ScopedEnvironment config_home_{"XDG_CONFIG_HOME", (folder_.path() / "config").c_str()};
    ScopedEnvironment temporary_{"TMPDIR", folder_.path().c_str()};
    std::unique_ptr<AppState> state_;
    platform::audio::MemoryHost audio_host_;
    MemorySessionBackend sessions_;
    CommandContext context_{*state_, audio_host_, sessions_};
};

}  // namespace orvane::testing
