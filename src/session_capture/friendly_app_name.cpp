/*
 * Turns executable file names into display names. executable_stem lower-cases a name and strips
 * every trailing ".exe"; friendly_app_name looks that stem up in kFriendlyNames by exact key,
 * falling back to the stem with an upper-case first character, then "Unknown". friendly_name_table
 * exposes the same array in the same order.
 */
#include "session_capture/friendly_app_name.h"

#include <algorithm>
#include <array>

#include "session_capture/unicode_case.h"

namespace orvane {
namespace {

// Compared after lower-casing, so ".EXE" and ".Exe" are stripped as well.
constexpr std::string_view kExeSuffix = ".exe";

// Keys must be lower case and without ".exe", since they are compared with stems; the first
// matching key wins. Several keys share one display name, so in the session listing the streams of
// those executables fold into a single entry.
constexpr std::array kFriendlyNames = {
    FriendlyName{"chrome", "Google Chrome"},
    FriendlyName{"msedge", "Microsoft Edge"},
    FriendlyName{"firefox", "Firefox"},
    FriendlyName{"opera", "Opera"},
    FriendlyName{"brave", "Brave"},
    FriendlyName{"vivaldi", "Vivaldi"},
    FriendlyName{"discord", "Discord"},
    FriendlyName{"spotify", "Spotify"},
    FriendlyName{"vlc", "VLC Media Player"},
    FriendlyName{"foobar2000", "foobar2000"},
    FriendlyName{"winamp", "Winamp"},
    FriendlyName{"mpc-hc64", "MPC-HC"},
    FriendlyName{"mpc-hc", "MPC-HC"},
    FriendlyName{"mpc-be64", "MPC-BE"},
    FriendlyName{"mpc-be", "MPC-BE"},
    FriendlyName{"zoom", "Zoom"},
    FriendlyName{"teams", "Microsoft Teams"},
    FriendlyName{"slack", "Slack"},
    FriendlyName{"obs64", "OBS Studio"},
    FriendlyName{"obs32", "OBS Studio"},
    FriendlyName{"skype", "Skype"},
    FriendlyName{"telegram", "Telegram"},
    FriendlyName{"whatsapp", "WhatsApp"},
    FriendlyName{"steam", "Steam"},
    FriendlyName{"itunes", "Apple Music"},
    FriendlyName{"amazonmusic", "Amazon Music"},
    FriendlyName{"tidal", "TIDAL"},
    FriendlyName{"deezer", "Deezer"},
    // Linux executables and launchers of the same applications, and common Linux players.
    FriendlyName{"chromium", "Chromium"},
    FriendlyName{"chromium-browser", "Chromium"},
    FriendlyName{"google-chrome", "Google Chrome"},
    FriendlyName{"google-chrome-stable", "Google Chrome"},
    FriendlyName{"microsoft-edge", "Microsoft Edge"},
    FriendlyName{"microsoft-edge-stable", "Microsoft Edge"},
    FriendlyName{"firefox-esr", "Firefox"},
    FriendlyName{"firefox-bin", "Firefox"},
    FriendlyName{"brave-browser", "Brave"},
    FriendlyName{"vivaldi-bin", "Vivaldi"},
    FriendlyName{"telegram-desktop", "Telegram"},
    FriendlyName{"skypeforlinux", "Skype"},
    FriendlyName{"obs", "OBS Studio"},
    FriendlyName{"steamwebhelper", "Steam"},
    FriendlyName{"tidal-hifi", "TIDAL"},
    FriendlyName{"mpv", "mpv"},
    FriendlyName{"totem", "Videos"},
    FriendlyName{"rhythmbox", "Rhythmbox"},
    FriendlyName{"audacious", "Audacious"},
    FriendlyName{"clementine", "Clementine"},
    FriendlyName{"strawberry", "Strawberry"},
    FriendlyName{"deadbeef", "DeaDBeeF"},
    FriendlyName{"smplayer", "SMPlayer"},
    FriendlyName{"celluloid", "Celluloid"},
};

}  // namespace

// A view of a static array, valid for the whole run.
std::span<const FriendlyName> friendly_name_table() { return kFriendlyNames; }

std::string executable_stem(std::string_view file_name) {
    // Lowering first makes the suffix test case-blind: "Setup.EXE" gives "setup".
    std::string stem = to_lower_case(file_name);
    while (stem.ends_with(kExeSuffix)) stem.resize(stem.size() - kExeSuffix.size());
    return stem;
}

std::string friendly_app_name(std::string_view file_name) {
    const std::string stem = executable_stem(file_name);
    // Exact match on the whole stem: "mpv.exe" finds "mpv", but "mpv2" does not.
    const auto known = std::ranges::find(kFriendlyNames, stem, &FriendlyName::key);
    if (known != kFriendlyNames.end()) return std::string(known->display_name);
    // An empty stem comes from "", ".exe" or ".exe.exe"; this keeps the result non-empty.
    if (stem.empty()) return "Unknown";
    // The original letter case is lost: "MyPlayer" gives "myplayer" and then "Myplayer".
    return with_upper_first_character(stem);
}

}  // namespace orvane
