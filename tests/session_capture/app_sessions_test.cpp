/*
 * Tests how a stream gets its display name and how the app-session listing is built from an
 * in-memory backend. The parameterised table feeds session_display_name a stream's application
 * name, an executable path stored in the backend and a snapshot entry, and checks which source
 * supplies the name. Each listing test first fills a MemorySessions object with processes,
 * executable paths and streams, and then calls the listing functions, so the backend's contents at
 * call time decide the result. The listing cases cover ordering by sink and then stream index,
 * repeated names, streams of this program, and a server that cannot be reached.
 */
#include "session_capture/app_sessions.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory_sessions.h"

namespace orvane {
namespace {

using testing::ElementsAre;

// One row of the display-name table: the inputs for one stream and the name expected, or nullopt
// when no source yields one.
struct CascadeCase {
    const char* what;
    std::string application_name;
    std::string exe_path;       // empty: the executable cannot be read
    std::string snapshot_name;  // empty: the process is not in the snapshot
    std::optional<std::string> display_name;

    // Names the case in test listings.
    friend void PrintTo(const CascadeCase& c, std::ostream* out) { *out << '"' << c.what << '"'; }
};

class DisplayNameCascade : public testing::TestWithParam<CascadeCase> {};

TEST_P(DisplayNameCascade, NamesTheSession) {
    const auto& c = GetParam();
    test::MemorySessions sessions;
    const ProcessIdentity process{4242, 5000};
    // A path is stored only when the case gives one, so an empty exe_path leaves the pid without a
    // path, the same as an unreadable executable.
    if (!c.exe_path.empty()) sessions.backend.executable_paths[process.pid] = c.exe_path;
    ProcessSnapshot snapshot;
    // The entry carries the stream's own start time of 5000, so it describes the same process and
    // can be used as a name source.
    if (!c.snapshot_name.empty()) snapshot[process.pid] = {c.snapshot_name, 1, process.start_time};
    // The binary field stays empty, so only the application name, the executable path and the
    // snapshot can name the stream.
    const SinkInput input{0, 0, c.application_name, "", process};
    EXPECT_EQ(session_display_name(input, sessions.backend, snapshot), c.display_name) << c.what;
}

// Traced from the rows: "PulseAudio" is rejected as generic, so the path's file name "chrome"
// gives "Google Chrome". "/usr/bin/" has no file name, so the snapshot's "vlc" gives "VLC Media
// Player".
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayNameCascade,
    testing::Values(
        CascadeCase{"application name first", "Firefox", "/usr/lib/firefox-esr/firefox-esr",
                    "firefox-esr", "Firefox"},
        CascadeCase{"application name alone", "Music Box", "", "", "Music Box"},
        CascadeCase{"blanks count as a name", "  ", "/usr/bin/player", "player", "  "},
        CascadeCase{"no application name: executable", "", "/usr/bin/mpv", "mpv", "mpv"},
        CascadeCase{"generic name: executable", "PulseAudio", "/opt/google/chrome/chrome",
                    "chrome", "Google Chrome"},
        CascadeCase{"Electron's generic name", "Chromium", "/usr/share/discord/Discord",
                    "Discord", "Discord"},
        CascadeCase{"binary's name again: friendly name", "spotify",
                    "/usr/share/spotify/spotify", "spotify", "Spotify"},
        CascadeCase{"unreadable executable: snapshot", "", "", "telegram-desktop", "Telegram"},
        CascadeCase{"path without a file name: snapshot", "", "/usr/bin/", "vlc",
                    "VLC Media Player"},
        CascadeCase{"unknown everywhere", "", "", "", std::nullopt},
        CascadeCase{"generic and unknown", "ALSA plug-in [aplay]", "", "", std::nullopt}));

TEST(DisplayNameCascade, IgnoresASnapshotEntryOfALaterProcessWithTheSameId) {
    test::MemorySessions sessions;
    ProcessSnapshot snapshot;
    // The entry started at 9999, after the stream's process at 100, so it belongs to another
    // process using the same id. With no application name and no path nothing is left, which gives
    // nullopt.
    snapshot[77] = {"vlc", 1, 9999};  // started after the stream's own process
    const SinkInput input{0, 0, "", "", ProcessIdentity{77, 100}};
    EXPECT_EQ(session_display_name(input, sessions.backend, snapshot), std::nullopt);
}

class SessionListing : public testing::Test {
protected:
    // Reads the backend as it stands at the call, so each test fills the backend before calling
    // this.
    std::vector<std::string> names() { return list_app_sessions(sessions.backend); }
    test::MemorySessions sessions;
};

// Sorted by sink and then index, the streams are Gamma, Alpha, Gamma, Alpha, Beta and alpha.
// Dropping exact repeats leaves Gamma, Alpha, Beta and alpha.
TEST_F(SessionListing, OrdersBySinkThenStreamAndKeepsTheFirstOfEachName) {
    const auto a1 = sessions.add_process(10, "proc-a", "/usr/bin/proc-a");
    const auto a2 = sessions.add_process(20, "proc-a", "/usr/bin/proc-a");
    const auto b = sessions.add_process(30, "proc-b", "/usr/bin/proc-b");
    const auto c = sessions.add_process(40, "proc-c", "/usr/bin/proc-c");
    // Added out of order: the listing follows sink, then stream index.
    sessions.add_stream(1, 5, "Beta", b);
    sessions.add_stream(1, 2, "Alpha", a2);  // same name on a later sink
    sessions.add_stream(0, 7, "Alpha", a1);
    sessions.add_stream(0, 3, "Gamma", c);
    sessions.add_stream(1, 6, "alpha", a2);  // letter case makes another name
    sessions.add_stream(0, 9, "Gamma", c);   // a second stream of one process

    EXPECT_THAT(names(), ElementsAre("[App] Gamma", "[App] Alpha", "[App] Beta", "[App] alpha"));
    // The Alpha stream on sink 0 comes first, so the lookup gives a1 even though a2 also plays
    // "Alpha". The two lookups below show that matching is case-sensitive.
    EXPECT_EQ(find_session_pid_by_name(sessions.backend, "Alpha"), a1);
    EXPECT_EQ(find_session_pid_by_name(sessions.backend, "alpha"), a2);
    EXPECT_EQ(find_session_pid_by_name(sessions.backend, "ALPHA"), std::nullopt);
}

TEST_F(SessionListing, LeavesOutThisProgramAndStreamsItCannotTrustOrName) {
    const auto own = sessions.add_process(500, "orvane", "/usr/bin/orvane");
    sessions.backend.own_pid = own.pid;
    const auto helper = sessions.add_process(501, "tool", "/usr/bin/tool");
    // Its stream has no application name, so its name comes from the executable "ORVANE-helper",
    // which still contains the program's name in another letter case.
    const auto named_like_us = sessions.add_process(502, "orvane-helper", "/opt/x/ORVANE-helper");
    const auto unknown = ProcessIdentity{503, 1};  // in no snapshot, executable unreadable
    const auto player = sessions.add_process(504, "mpv", "/usr/bin/mpv");

    sessions.add_stream(0, 1, "Output", own);                // our process, any name
    sessions.add_stream(0, 2, "ORVANE output", helper);      // our name, another process
    sessions.add_stream(0, 3, "My oRvAnE Mixer", helper);    // the name in any letter case
    sessions.add_stream(0, 4, "", named_like_us);            // named so from its executable
    sessions.add_stream(0, 5, "Remote Player", std::nullopt);  // no trusted process
    sessions.add_stream(0, 6, "", unknown);                  // cannot be named
    sessions.add_stream(0, 7, "", player);

    EXPECT_THAT(names(), ElementsAre("[App] mpv"));
}

TEST_F(SessionListing, IsEmptyWhenTheServerCannotBeAsked) {
    sessions.add_stream(0, 1, "Player", sessions.add_process(10, "player", "/usr/bin/player"));
    // Makes the backend's listing call fail with this text.
    sessions.backend.listing_error = "cannot connect to the PulseAudio server: Connection refused";

    EXPECT_TRUE(names().empty());
    EXPECT_EQ(find_session_pid_by_name(sessions.backend, "Player"), std::nullopt);
    // Only this call passes the server's text on as its error. The listing and the lookup above
    // turn the same failure into an empty list and nullopt.
    const auto listed = enumerate_audio_sessions(sessions.backend, {});
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), "cannot connect to the PulseAudio server: Connection refused");
}

TEST(AppSourceName, PrefixesTheDisplayName) {
    // The name is prefixed unchanged, including its leading and trailing blanks.
    EXPECT_EQ(app_source_name({{1, 1}, "Google Chrome"}), "[App] Google Chrome");
    EXPECT_EQ(app_source_name({{1, 1}, " x "}), "[App]  x ");
}

}  // namespace
}  // namespace orvane
