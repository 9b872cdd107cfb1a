// How start-up fails: the context thread, a window that cannot be built, and the report of a
// fatal error once the debug log is open.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "app_fixture.h"
#include "lib/app/context_thread.h"
#include "lib/app/run.h"
#include "lib/app/setup_app.h"
#include "shared/fatal_error.h"

namespace orvane::testing {
namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class StartupFailures : public ::testing::Test {
protected:
    // In the threadsafe style a death test's child re-runs the test binary from the start, so it
    // does not inherit whatever threads the parent has running.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The factory reads the stack size of the thread it runs on; build_context must run it on a thread
// with a stack of at least context_thread_stack_bytes and pass its result back.
TEST_F(StartupFailures, TheContextIsBuiltOnALargeStack) {
    std::size_t stack_bytes = 0;
    const webview::AppOptions built = build_context([&stack_bytes] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack_bytes);
        pthread_attr_destroy(&attributes);
        webview::AppOptions options;
        options.config.name = "built";
        return options;
    });
    EXPECT_EQ(built.config.name, "built");
    EXPECT_GE(stack_bytes, context_thread_stack_bytes);
}

TEST_F(StartupFailures, AContextThatFailsEndsTheProcessWithCode101) {
    // The newline in the exception message must come out escaped: in the regex, "\\\\n" matches a
    // backslash followed by n.
    EXPECT_EXIT(build_context([]() -> webview::AppOptions { throw std::runtime_error("no page\nat all"); }),
                ExitedWithCode(101), "the generated context failed during its creation: no page\\\\nat all");
}

TEST_F(StartupFailures, AWindowThatCannotBeBuiltIsAFatalError) {
    TemporaryFolder folder;
    ScopedEnvironment config_home("XDG_CONFIG_HOME", folder.path().c_str());
    ScopedEnvironment data_home("XDG_DATA_HOME", folder.path().c_str());
    // A nullptr value unsets the variable for the scope; with neither display variable set,
    // building the window fails and run must die reporting the source location inside run.cpp.
    ScopedEnvironment no_display("DISPLAY", nullptr);
    ScopedEnvironment no_wayland("WAYLAND_DISPLAY", nullptr);
    char program[] = "orvane";
    char* argv[] = {program, nullptr};
    EXPECT_DEATH(run({}, {}, 1, argv), "failed at .*run\\.cpp:[0-9]+:[0-9]+:\nerror while running ORVANE: ");
}

TEST_F(StartupFailures, AFatalErrorAfterSetupIsReportedInTheDebugLog) {
    TemporaryFolder folder;
    ScopedEnvironment temporary("TMPDIR", folder.path().c_str());
    ScopedEnvironment config_home("XDG_CONFIG_HOME", folder.path().c_str());
    // Forked as it stands, so that the child writes into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_DEATH(
        {
            auto state = make_app_state(std::make_shared<EngineHandle>(nullptr), make_shared_playback());
            setup_app(*state);
            fatal_error("the audio thread lost its device");
        },
        "the audio thread lost its device");
    // The parent reads what the dead child wrote: the header from setup_app, then the PANIC entry
    // with thread name, source location and message.
    const std::string log = read_bytes(folder.path() / "orvane_debug.log");
    EXPECT_THAT(log, HasSubstr("========== ORVANE 1.0.0 — "));
    EXPECT_THAT(log, MatchesRegex("(.|\n)*\\] \\[PANIC\\] thread '[^']*' failed at [^\n]*startup_failures_test\\.cpp:"
                                  "[0-9]+:[0-9]+:\nthe audio thread lost its device\n"));
}

}  // namespace
}  // namespace orvane::testing
