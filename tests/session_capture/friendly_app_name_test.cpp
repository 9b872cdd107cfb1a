#include "session_capture/friendly_app_name.h"

#include <set>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct NameCase {
    const char* file_name;
    const char* display_name;

    // Names the case in test listings.
    friend void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.file_name << '"'; }
};

class FriendlyAppName : public testing::TestWithParam<NameCase> {};

TEST_P(FriendlyAppName, NamesTheExecutable) {
    EXPECT_EQ(friendly_app_name(GetParam().file_name), GetParam().display_name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FriendlyAppName,
    testing::Values(
        // Known stems, in any letter case, with or without ".exe".
        NameCase{"chrome.exe", "Google Chrome"}, NameCase{"OBS64.EXE", "OBS Studio"},
        NameCase{"mpc-hc64.exe", "MPC-HC"}, NameCase{"mpc-be", "MPC-BE"},
        NameCase{"iTunes.exe", "Apple Music"}, NameCase{"Discord", "Discord"},
        NameCase{"foobar2000.exe", "foobar2000"}, NameCase{"tidal", "TIDAL"},
        // Linux executables of known applications.
        NameCase{"chromium", "Chromium"}, NameCase{"firefox-esr", "Firefox"},
        NameCase{"telegram-desktop", "Telegram"}, NameCase{"mpv", "mpv"},
        NameCase{"vlc", "VLC Media Player"}, NameCase{"spotify", "Spotify"},
        // Unknown stems: first character upper, the rest lower.
        NameCase{"myplayer.exe", "Myplayer"}, NameCase{"MyPlayer.exe", "Myplayer"},
        NameCase{"setup.exe.exe", "Setup"}, NameCase{"pacat", "Pacat"},
        NameCase{"ßound.exe", "SSound"}, NameCase{"ÄRGER", "Ärger"},
        NameCase{"\u0130ZM\u0130R", "I\u0307zmi\u0307r"},
        // ".exe" is not part of a name; a stem that is only ".exe" leaves nothing.
        NameCase{".exe", "Unknown"}, NameCase{".EXE.exe", "Unknown"}, NameCase{"", "Unknown"},
        NameCase{"chrome.exe.bak", "Chrome.exe.bak"}));

TEST(FriendlyNameTable, StartsWithTheTwentyEightShippedRowsInOrder) {
    const std::vector<std::pair<std::string, std::string>> shipped = {
        {"chrome", "Google Chrome"}, {"msedge", "Microsoft Edge"}, {"firefox", "Firefox"},
        {"opera", "Opera"}, {"brave", "Brave"}, {"vivaldi", "Vivaldi"},
        {"discord", "Discord"}, {"spotify", "Spotify"}, {"vlc", "VLC Media Player"},
        {"foobar2000", "foobar2000"}, {"winamp", "Winamp"}, {"mpc-hc64", "MPC-HC"},
        {"mpc-hc", "MPC-HC"}, {"mpc-be64", "MPC-BE"}, {"mpc-be", "MPC-BE"},
        {"zoom", "Zoom"}, {"teams", "Microsoft Teams"}, {"slack", "Slack"},
        {"obs64", "OBS Studio"}, {"obs32", "OBS Studio"}, {"skype", "Skype"},
        {"telegram", "Telegram"}, {"whatsapp", "WhatsApp"}, {"steam", "Steam"},
        {"itunes", "Apple Music"}, {"amazonmusic", "Amazon Music"}, {"tidal", "TIDAL"},
        {"deezer", "Deezer"}};
    const auto table = friendly_name_table();
    ASSERT_GT(table.size(), shipped.size());
    for (std::size_t i = 0; i < shipped.size(); ++i) {
        EXPECT_EQ(table[i].key, shipped[i].first) << "row " << i;
        EXPECT_EQ(table[i].display_name, shipped[i].second) << "row " << i;
    }
}

TEST(FriendlyNameTable, EveryRowIsReachable) {
    // A key that is not a lower-case stem, or that repeats an earlier key, can never match.
    std::set<std::string_view> seen;
    for (const FriendlyName& row : friendly_name_table()) {
        EXPECT_TRUE(seen.insert(row.key).second) << row.key << " repeats an earlier key";
        EXPECT_EQ(friendly_app_name(std::string(row.key) + ".EXE"), row.display_name) << row.key;
    }
}

}  // namespace
}  // namespace orvane
