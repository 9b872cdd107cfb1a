/*
 * Checks the status snapshot built from a playback state and its JSON form: the field order, how
 * numbers are written, null for absent bit depth and bit rate, string escaping, and how the
 * position is worked out from the session.
 */
#include "playback/playback_status.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(PlaybackStatus, AnEmptyQueueReportsNothingPlaying) {
  PlaybackState state;
  state.loop_mode = LoopMode::all;
  // Loop mode is reported even with no track, and an empty queue gives has_track false and zero
  // times.
  EXPECT_EQ(playback_status_json(playback_status(state)),
            R"({"queue":[],"current_index":0,"position_secs":0.0,"duration_secs":0.0,"is_playing":false,)"
            R"("is_decoding":false,"loop_mode":"all","has_track":false,"queue_revision":0})");
}

TEST(PlaybackStatus, ReportsThePositionOfTheSessionAndEveryEntry) {
  PlaybackState state;
  // Quotes in the path are escaped as \" in both the path and the derived title.
  TrackInfo probed = queue_entry_from_path("/m/a \"b\".wav");
  probed.duration_secs = 312.5;
  probed.native_sample_rate = 44100;
  probed.bit_depth = 16;
  probed.bit_rate_kbps = 1411;
  state.queue = share_queue({probed, queue_entry_from_path("/m/c.mp3")});
  state.queue_revision = 7;
  state.current_index = 1;
  DecodeSession session;
  session.duration_secs = 2.5;
  session.start_frame = 44100;
  session.sample_rate = 44100;
  state.session = session;
  // Position is (start_frame + frames_played) / sample_rate = (44100 + 22050) / 44100 = 1.5
  // seconds.
  state.frames_played = 22050;
  state.is_playing = true;
  // With a session and a pending path, is_decoding reports true.
  state.pending_path = "/m/c.mp3";
  state.loop_mode = LoopMode::one;
  EXPECT_EQ(playback_status_json(playback_status(state)),
            R"({"queue":[{"path":"/m/a \"b\".wav","title":"a \"b\"","format_str":"WAV","duration_secs":312.5,)"
            R"("native_sample_rate":44100,"bit_depth":16,"bit_rate_kbps":1411},)"
            R"({"path":"/m/c.mp3","title":"c","format_str":"MP3","duration_secs":0.0,"native_sample_rate":0,)"
            R"("bit_depth":null,"bit_rate_kbps":null}],"current_index":1,"position_secs":1.5,"duration_secs":2.5,)"
            R"("is_playing":true,"is_decoding":true,"loop_mode":"one","has_track":true,"queue_revision":7})");
}

TEST(PlaybackStatus, ASessionWithoutLengthReportsPositionZero) {
  PlaybackState state;
  state.queue = share_queue({queue_entry_from_path("/m/x.aac")});
  DecodeSession session;
  session.sample_rate = 48000;
  state.session = session;
  // These frames would be 1 second at 48000 Hz, yet with a duration of 0 the position is reported
  // as 0.
  state.frames_played = 48000;
  state.is_playing = true;
  const PlaybackStatus status = playback_status(state);
  EXPECT_EQ(status.position_secs, 0.0);
  EXPECT_TRUE(status.has_track);
}

TEST(PlaybackStatus, PathsThatAreNotValidUtf8StillGiveValidJson) {
  PlaybackState state;
  // The bytes 0xFF and 0xFE are not valid UTF-8, and each becomes the replacement character U+FFFD
  // (EF BF BD) in the JSON.
  state.queue = share_queue({queue_entry_from_path("/m/\xff\xfe.wav")});
  const std::string json = playback_status_json(playback_status(state));
  EXPECT_NE(json.find("\"/m/\xEF\xBF\xBD\xEF\xBF\xBD.wav\""), std::string::npos) << json;
}

}  // namespace
}  // namespace orvane
