#pragma once

// The application state with an empty play queue and no decoder thread, so that each test
// sees exactly what the commands asked of the decoder; stored files in a folder of the
// test's own; real audio files made with ffmpeg on demand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/app/app_state.h"
#include "lib/data_folder.h"
#include "lib/temporary_folder.h"
#include "playback/playback_state.h"

namespace orvane::testing {

class PlaylistFixture : public ::testing::Test {
protected:
    PlaylistFixture() { state.playback = make_shared_playback(); }

    PlaybackState& playback() { return state.playback->state; }

    std::filesystem::path queue_file() const { return *app_data_folder() / "queue.json"; }
    std::string queue_json() const { return read_bytes(queue_file()); }

    // A file of `seconds` of a tone at `rate`, its format chosen by the name's extension.
    // ffmpeg makes the first of each kind; later ones are copies of it.
    std::string make_audio(const std::filesystem::path& path, double seconds = 0.2, int rate = 44100) {
        std::filesystem::create_directories(path.parent_path());
        const std::string kind = path.extension().string() + " " + std::to_string(seconds) + " " + std::to_string(rate);
        if (const auto made = made_audio_.find(kind); made != made_audio_.end()) {
            std::filesystem::copy_file(made->second, path);
            return path.string();
        }
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=" +
                                    std::to_string(rate) + ":duration=" + std::to_string(seconds) + "' '" +
                                    path.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
        made_audio_.emplace(kind, path);
        return path.string();
    }

    // An installed decode of the current entry at 44.1 kHz, `played_secs` into the track.
    void install_session(double played_secs, std::uint64_t total_frames = 441'000) {
        DecodeSession session;
        session.sample_rate = 44'100;
        session.total_frames = total_frames;
        session.duration_secs = static_cast<double>(total_frames) / 44'100.0;
        playback().session = session;
        playback().pending_path.reset();
        playback().frames_played = static_cast<std::uint64_t>(played_secs * 44'100.0);
    }

    TemporaryFolder folder;
    ScopedEnvironment config_home{"XDG_CONFIG_HOME", (folder.path() / "config").c_str()};
    AppState state;

private:
    std::map<std::string, std::filesystem::path> made_audio_;
};

// The JSON array that queue.json and the answers hold for plain paths.
inline std::string json_paths(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) out += (i > 0 ? ",\"" : "\"") + paths[i] + "\"";
    return out + "]";
}

}  // namespace orvane::testing
