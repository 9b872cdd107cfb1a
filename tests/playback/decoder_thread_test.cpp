#include "playback/decoder_thread.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "playback/audio_fixtures.h"
#include "playback/track_info.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::AudioFixtures;
using testing::coded_frame;

class PlaybackFixtures : public AudioFixtures {
  void make_files() override {
    const std::string coded = "-f lavfi -i " + testing::position_coded_source(44100, 2.0);
    make("s16.wav", coded + " -c:a pcm_s16le");
    make("s24.wav", coded + " -c:a pcm_s24le");
    make("s16.flac", coded + " -c:a flac -sample_fmt s16");
    make("s24.flac", coded + " -c:a flac -sample_fmt s32");
    const std::string chirp = "-f lavfi -i " + testing::chirp_source(44100, 2.0);
    make("chirp.mp3", chirp + " -c:a libmp3lame");
    make("chirp.aac", chirp + " -c:a aac");
    make("chirp.m4a", chirp + " -c:a aac");
    make("long_chirp.m4a", "-f lavfi -i " + testing::chirp_source(44100, 4.0) + " -c:a aac -b:a 128k");
    testing::make_damaged_copy("long_chirp.m4a", "damaged.m4a");
    make("four.wav", "-f lavfi -i " + testing::position_coded_source(44100, 4.0) + " -c:a pcm_s16le");
    make("long48.wav", "-f lavfi -i " + testing::position_coded_source(48000, 12.0) + " -c:a pcm_s16le");
    make("hi192.wav", "-f lavfi -i " + testing::position_coded_source(192000, 3.0) + " -c:a pcm_s16le");
    testing::make_tone_files();
    make_unseekable_file(chirp);
    make_bad_files();
  }

  // A fragmented MP4 cut off before its first fragment, as a recording that stopped early
  // leaves it: its track opens, holds no sample and so cannot seek.
  static void make_unseekable_file(const std::string& source) {
    make("fragmented.m4a", source + " -c:a aac -movflags frag_keyframe+empty_moov");
    std::ifstream whole(path("fragmented.m4a"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(whole), std::istreambuf_iterator<char>()};
    const std::size_t fragment = bytes.find("moof");
    if (fragment == std::string::npos || fragment < 4) throw std::runtime_error("no fragment in fragmented.m4a");
    std::ofstream(path("no_samples.m4a"), std::ios::binary) << bytes.substr(0, fragment - 4);
  }

  static void make_bad_files() {
    std::ofstream(path("empty.wav"), std::ios::binary);
    std::ofstream(path("text.flac")) << "these are not the samples you are looking for\n";
    std::ofstream random(path("random.mp3"), std::ios::binary);
    std::mt19937 bits(7);
    for (int i = 0; i < 100'000; ++i) random.put(static_cast<char>(bits()));
    random.close();
    std::ifstream whole(path("s16.flac"), std::ios::binary);
    std::string head(20'000, '\0');
    whole.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(path("truncated.flac"), std::ios::binary) << head;
    // An ADTS frame header cut short after the last whole frame: a read that fails.
    std::ofstream cut(path("cut_header.aac"), std::ios::binary);
    cut << std::ifstream(path("chirp.aac"), std::ios::binary).rdbuf() << "\xff\xf1\x50";
    std::filesystem::create_directory(path("x.wav"));
    // Opening a socket fails with ENXIO, also for root.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path("socket.wav").c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
    ::close(fd);
    // Neither ends nor starts: each must be refused at once, never waited on.
    if (::mkfifo(path("fifo.wav").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    std::filesystem::create_symlink("/dev/zero", path("zero.wav"));
    std::ofstream(path("locked.wav")) << "x";
    ::chmod(path("locked.wav").c_str(), 0);
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new PlaybackFixtures);

// A playback state with a queue of fixture files and the decoder's end of the wake channel.
class Player {
 public:
  explicit Player(std::vector<std::string> files) : shared_(make_shared_playback()) {
    auto channel = make_bounded_channel<Signal>(1);
    wake_rx_.emplace(std::move(channel.receiver));
    std::lock_guard lock(shared_->mutex);
    shared_->state.wake_tx = std::move(channel.sender);
    PlayQueue queue;
    for (const auto& file : files) queue.push_back(queue_entry_from_path(AudioFixtures::path(file)));
    shared_->state.queue = share_queue(std::move(queue));
  }

  ~Player() { stop_thread(); }

  // As play_track_at (play) or the load of a first entry (no play).
  void load(std::size_t index, bool play) {
    std::lock_guard lock(shared_->mutex);
    shared_->state.current_index = index;
    load_current_track(shared_->state);
    shared_->state.play_when_ready = play;
  }

  // As seek_to does.
  void seek(std::uint64_t frame) {
    std::lock_guard lock(shared_->mutex);
    PlaybackState& state = shared_->state;
    state.start_position = AtFrame{frame};
    state.play_when_ready = state.is_playing;
    state.is_playing = false;
    state.frames_played = 0;
    state.cancel_flag->store(true);
    ++state.generation;
    state.pending_path = (*state.queue)[state.current_index].path;
    state.ring_slot->try_clear();
    (void)state.wake_tx->try_send(Signal{});
  }

  // Makes the pending request stale, as a load of entry `index` does, if the decoder has not
  // installed it yet; false when it already had.
  bool replace_while_pending(std::size_t index) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->state.pending_path) return false;
    shared_->state.current_index = index;
    load_current_track(shared_->state);
    return true;
  }

  // As clear_queue does.
  void clear_queue() {
    std::lock_guard lock(shared_->mutex);
    PlaybackState& state = shared_->state;
    state.queue = share_queue({});
    state.is_playing = false;
    state.session.reset();
    state.frames_played = 0;
    state.current_index = 0;
    state.pending_path.reset();
  }

  // Runs one round of the decoder on this thread and returns what it wrote.
  std::string serve() {
    ::testing::internal::CaptureStderr();
    serve_next_request(shared_, *wake_rx_);
    return ::testing::internal::GetCapturedStderr();
  }

  void start_thread() {
    thread_ = std::thread([this] {
      while (!stop_.load()) serve_next_request(shared_, *wake_rx_);
    });
  }

  void stop_thread() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    {
      std::lock_guard lock(shared_->mutex);
      shared_->state.cancel_flag->store(true);
      (void)shared_->state.wake_tx->try_send(Signal{});
    }
    thread_.join();
  }

  template <class Check>
  bool wait_until(Check check, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(shared_->mutex);
        if (check(shared_->state)) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  PlaybackState& state() { return shared_->state; }  // only while the decoder is idle
  std::mutex& mutex() { return shared_->mutex; }
  SharedFlag cancel_flag() { return shared_->state.cancel_flag; }  // the same flag for every decode

  // Takes the newest ring as the output callback does at a track start.
  std::optional<RingConsumer> take_ring() { return shared_->state.ring_slot->try_take(); }

  // Takes the newest ring, as the output callback does at a track start, and reads it down.
  std::vector<float> drain_ring() {
    auto consumer = shared_->state.ring_slot->try_take();
    std::vector<float> samples;
    if (!consumer) return samples;
    samples.resize(consumer->available());
    consumer->pop(samples);
    return samples;
  }

 private:
  std::shared_ptr<SharedPlayback> shared_;
  std::optional<Receiver<Signal>> wake_rx_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Waits, without sleeping, until `condition` holds; false after the generous outer time-out.
template <class Condition>
bool spin_until(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// Standard error pointed at a full pipe: the next line written waits in its write until
// start_reading() reads the pipe out. finish() points standard error back and gives what was
// written (after the filler).
class BlockedStderr {
 public:
  BlockedStderr() {
    if (::pipe(pipe_) != 0) throw std::runtime_error("pipe");
    const int flags = ::fcntl(pipe_[1], F_GETFL);
    ::fcntl(pipe_[1], F_SETFL, flags | O_NONBLOCK);
    while (::write(pipe_[1], ".", 1) == 1) {
    }
    ::fcntl(pipe_[1], F_SETFL, flags);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(pipe_[1], STDERR_FILENO);
  }

  ~BlockedStderr() { finish(); }

  void start_reading() {
    if (reader_.joinable()) return;
    reader_ = std::thread([this] {
      char block[4096];
      for (ssize_t got; (got = ::read(pipe_[0], block, sizeof block)) > 0;) {
        std::lock_guard lock(text_mutex_);
        text_.append(block, static_cast<std::size_t>(got));
      }
    });
  }

  // Whether `part` has come through the pipe within `limit`, once reading has started.
  bool wait_for(const std::string& part, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      {
        std::lock_guard lock(text_mutex_);
        if (text_.find(part) != std::string::npos) return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string finish() {
    if (saved_ < 0) return text_;
    start_reading();
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    ::close(pipe_[1]);
    reader_.join();
    ::close(pipe_[0]);
    text_.erase(0, text_.find_first_not_of('.'));
    return text_;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
  std::thread reader_;
  std::mutex text_mutex_;
  std::string text_;  // guarded by text_mutex_ while the reader runs
};

// The decoder has installed the newest request and finished decoding it.
bool idle_after_decode(const PlaybackState& s) { return !s.pending_path && s.session && s.session->done->load(); }

TEST(DecoderThread, DecodesTheRequestedFileIntoAFreshRingAndInstallsItsSession) {
  Player player({"s16.wav"});
  player.load(0, false);
  const std::string log = player.serve();
  const std::string path = AudioFixtures::path("s16.wav");
  EXPECT_TRUE(contains(log, "[ORVANE] Decoding: " + path + "\n")) << log;
  EXPECT_TRUE(contains(log, "[ORVANE] Decode complete: " + path + " (88200 frames @ 44100 Hz)\n")) << log;
  const PlaybackState& state = player.state();
  ASSERT_TRUE(state.session);
  EXPECT_TRUE(state.session->done->load());
  EXPECT_EQ(state.session->total_frames, 88200u);
  EXPECT_EQ(state.session->start_frame, 0u);
  EXPECT_EQ(state.session->sample_rate, 44100u);
  EXPECT_FALSE(state.pending_path);
  EXPECT_FALSE(state.is_playing);
  EXPECT_EQ((*state.queue)[0].bit_rate_kbps, 1411u);
  EXPECT_EQ(state.queue_revision, 1u);  // the page is told that the entry has its numbers
  const auto samples = player.drain_ring();
  ASSERT_EQ(samples.size(), 2 * 88200u);
  for (std::size_t i = 0; i < 88200; i += 97) ASSERT_EQ(coded_frame(samples[2 * i]), static_cast<std::int64_t>(i % 32768));
}

TEST(DecoderThread, AFileShorterThanThePrebufferStartsPlayingWhenItsDecodeCompletes) {
  Player player({"s16.flac"});
  player.load(0, true);
  const std::string log = player.serve();
  EXPECT_FALSE(contains(log, "Prebuffer ready")) << log;
  EXPECT_TRUE(player.state().is_playing);
  EXPECT_FALSE(player.state().play_when_ready);
}

TEST(DecoderThread, ASeekDecodesFromItsFrameAndStartsAfterAShortPrebuffer) {
  Player player({"s24.flac"});
  player.load(0, true);
  player.serve();
  player.seek(50'000);
  const std::string log = player.serve();
  EXPECT_TRUE(contains(log, "[ORVANE] Prebuffer ready (")) << log;
  EXPECT_TRUE(player.state().is_playing);
  EXPECT_EQ(player.state().session->start_frame, 50'000u);
  const auto samples = player.drain_ring();
  ASSERT_EQ(samples.size(), 2 * 38'200u);
  EXPECT_EQ(coded_frame(samples[0]), 50'000 % 32768);
}

TEST(DecoderThread, TheEncoderDelayIsReportedFromTheStartOnlyNotAfterASeek) {
  Player player({"chirp.mp3"});
  player.load(0, false);
  EXPECT_TRUE(contains(player.serve(), "[ORVANE] encoder delay: skipping 1105 frames\n"));
  player.seek(44100);
  EXPECT_FALSE(contains(player.serve(), "encoder delay"));
}

struct ProbeCase {
  const char* file;
  std::optional<std::uint32_t> bit_depth;
  std::optional<std::uint32_t> bit_rate_kbps;  // absent: from the file's size and length
  double duration_secs;
};

class ProbeTable : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, GivesTheNumbersOfEveryFormat) {
  const ProbeCase& c = GetParam();
  const std::string path = AudioFixtures::path(c.file);
  const ProbeInfo probe = probe_track_info(path);
  EXPECT_EQ(probe.sample_rate, 44100u);
  EXPECT_EQ(probe.bit_depth, c.bit_depth);
  EXPECT_NEAR(probe.duration_secs, c.duration_secs, 0.06);
  const double by_size = std::filesystem::file_size(path) * 8.0 / probe.duration_secs / 1000.0;
  const std::uint32_t expected_rate = c.bit_rate_kbps ? *c.bit_rate_kbps : static_cast<std::uint32_t>(std::lround(by_size));
  EXPECT_EQ(probe.bit_rate_kbps, expected_rate);
}

INSTANTIATE_TEST_SUITE_P(TrackInfo, ProbeTable,
                         ::testing::Values(ProbeCase{"s16.wav", 16, 1411, 2.0}, ProbeCase{"s24.wav", 24, 2116, 2.0},
                                           ProbeCase{"s16.flac", 16, 1411, 2.0}, ProbeCase{"s24.flac", 24, 2116, 2.0},
                                           ProbeCase{"chirp.mp3", std::nullopt, std::nullopt, 2.04},
                                           ProbeCase{"chirp.aac", std::nullopt, std::nullopt, 2.06},
                                           ProbeCase{"chirp.m4a", std::nullopt, std::nullopt, 2.0}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(DecoderThread, ANewerRequestCancelsADecodeThatWaitsOnAFullRing) {
  Player player({"long48.wav", "s16.wav"});
  player.load(0, false);
  ::testing::internal::CaptureStderr();
  player.start_thread();
  SharedFlag first_done;
  ASSERT_TRUE(player.wait_until([&](const PlaybackState& s) {
    if (s.session) first_done = s.session->done;
    return s.session.has_value();
  }));
  // 12 s of audio at 48 kHz cannot fit: once the ring is full the decoder waits on it.
  auto first_ring = player.take_ring();
  ASSERT_TRUE(first_ring);
  ASSERT_TRUE(spin_until([&] { return first_ring->available() == PrebufferRing::capacity; }));
  player.load(1, true);
  EXPECT_TRUE(player.wait_until([](const PlaybackState& s) { return s.is_playing; }));
  player.stop_thread();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(log, "[ORVANE] Decode cancelled: " + AudioFixtures::path("long48.wav") + "\n")) << log;
  EXPECT_FALSE(first_done->load());
  EXPECT_TRUE(player.state().session->done->load());
  EXPECT_EQ(player.drain_ring().size(), 2 * 88200u);
}

// At 176.4 and 192 kHz three seconds of audio are more than the ring holds, so the prebuffer
// threshold was never reached and playback never started.
TEST(DecoderThread, RegressionAFullRingCountsAsEnoughPrebufferAtHighRates) {
  Player player({"hi192.wav"});
  player.load(0, true);
  ::testing::internal::CaptureStderr();
  player.start_thread();
  EXPECT_TRUE(player.wait_until([](const PlaybackState& s) { return s.is_playing; }));
  {
    std::lock_guard lock(player.mutex());
    EXPECT_FALSE(player.state().session->done->load()) << "the ring cannot hold the whole file";
  }
  player.stop_thread();
  ::testing::internal::GetCapturedStderr();
}

// clear_queue drops the session but leaves the generation: a decode that reached its
// prebuffer afterwards used to set is_playing on the empty queue.
TEST(DecoderThread, RegressionADecodeThatEndsAfterTheQueueWasClearedStartsNothing) {
  Player player({"four.wav"});
  player.load(0, true);
  ::testing::internal::CaptureStderr();
  player.start_thread();
  SharedFlag done;
  ASSERT_TRUE(player.wait_until([&](const PlaybackState& s) {
    if (s.session) done = s.session->done;
    return s.session.has_value();
  }));
  player.clear_queue();
  ASSERT_TRUE(player.wait_until([&](const PlaybackState&) { return done->load(); }));
  player.stop_thread();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(player.state().is_playing);
  EXPECT_TRUE(player.state().queue->empty());
}

// A seek to the very end decodes nothing; the session must still be able to end the track.
TEST(DecoderThread, RegressionASeekToTheEndDecodesNothingAndEndsTheTrack) {
  Player player({"s16.wav", "s16.flac"});
  player.load(0, true);
  player.serve();
  player.seek(88200);
  const std::string log = player.serve();
  EXPECT_TRUE(contains(log, "(0 frames @ 44100 Hz)")) << log;
  PlaybackState& state = player.state();
  ASSERT_TRUE(state.session);
  EXPECT_TRUE(state.session->decoded_nothing->load());
  EXPECT_TRUE(track_has_ended(state, state.session->done->load(), player.drain_ring().empty()));
  advance_after_track_end(state);
  EXPECT_EQ(state.current_index, 1u);
  EXPECT_TRUE(state.play_when_ready);
}

// A file name is outside text: a line break or an escape sequence in it is written escaped,
// so it can neither forge a line of its own nor drive the terminal.
TEST(DecoderThread, PathsAreWrittenWithTheirControlCharactersEscaped) {
  const std::string name = "two\n[ORVANE] Decode complete: \x1b[31mred.wav";
  Player player({name});
  player.load(0, true);
  const std::string log = player.serve();
  const std::string escaped = AudioFixtures::path("two\\n[ORVANE] Decode complete: \\x1b[31mred.wav");
  EXPECT_TRUE(contains(log, "[ORVANE] Decoding: " + escaped + "\n")) << log;
  EXPECT_TRUE(contains(log, "[ORVANE] Decode error (" + escaped + "): No such file or directory\n")) << log;
  EXPECT_FALSE(contains(log, "\x1b")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

// A seek that fails decodes from the start and says so; a seek request replaced before its
// file was opened is dropped without a line, though its seek fails as well.
TEST(DecoderThread, ASeekThatFailsIsReportedOnlyWhileItsRequestIsCurrent) {
  Player player({"no_samples.m4a", "s16.wav"});
  player.load(0, false);
  player.serve();
  player.seek(1000);
  const std::string current = player.serve();
  EXPECT_TRUE(contains(current, "[ORVANE] seek failed (")) << current;
  EXPECT_TRUE(contains(current, "), decoding from start\n")) << current;

  player.start_thread();
  const std::string stale_path = AudioFixtures::path("no_samples.m4a");
  BlockedStderr blocked;
  player.seek(1000);
  // The decoder clears the cancel flag as it takes the request; its next step, the line that
  // names the file, waits on the full pipe, before the file is opened.
  ASSERT_TRUE(player.wait_until([](const PlaybackState& s) { return !s.cancel_flag->load(); }));
  ASSERT_TRUE(player.replace_while_pending(1));
  blocked.start_reading();
  ASSERT_TRUE(player.wait_until(idle_after_decode, 60s));
  // The decoder marks the track done before it writes the line that says so.
  const std::string complete = "[ORVANE] Decode complete: " + AudioFixtures::path("s16.wav");
  EXPECT_TRUE(blocked.wait_for(complete, 60s));
  const std::string log = blocked.finish();
  EXPECT_TRUE(contains(log, "[ORVANE] Decoding: " + stale_path + "\n")) << log;
  EXPECT_FALSE(contains(log, "seek failed")) << log;
  EXPECT_FALSE(contains(log, "(" + stale_path + ")")) << log;
  EXPECT_TRUE(contains(log, complete)) << log;
}

class EncoderDelay : public ::testing::TestWithParam<testing::ToneFile> {};

// The ring holds exactly what ffmpeg decodes, the encoder delay dropped however many frames
// it spans; also after a seek to frame 0.
TEST_P(EncoderDelay, TheRingHoldsFfmpegsDecodingFrameForFrameFromTheStartAndAfterASeekToZero) {
  const testing::ToneFile& file = GetParam();
  const auto theirs = AudioFixtures::ffmpeg_samples(file.name);
  ASSERT_GT(theirs.size(), 0u);
  Player player({file.name});
  player.load(0, false);
  for (const bool seek_to_start : {false, true}) {
    SCOPED_TRACE(seek_to_start ? "after a seek to frame 0" : "from the start");
    if (seek_to_start) player.seek(0);
    const std::string log = player.serve();
    EXPECT_TRUE(contains(log, " (" + std::to_string(theirs.size() / 2) + " frames @ " + std::to_string(file.rate) +
                                  " Hz)\n"))
        << log;
    const auto ours = player.drain_ring();
    ASSERT_EQ(ours.size() / 2, theirs.size() / 2);
    EXPECT_EQ(testing::tone_onset(ours), testing::tone_onset(theirs));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (std::fabs(ours[i] - theirs[i]) > 1e-5f) ++differing;
    }
    EXPECT_EQ(differing, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(DecoderThread, EncoderDelay, ::testing::ValuesIn(testing::tone_files), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

struct BadFileCase {
  const char* file;
  const char* outcome;  // what the log line after the path says
  bool plays = false;   // a truncated or damaged file plays what it holds
};

class BadFiles : public ::testing::TestWithParam<BadFileCase> {};

// Each bad file ends its decode with a clear line, plays nothing, has the probe's defaults,
// and the next entry still plays.
TEST_P(BadFiles, EndTheirDecodeCleanlyAndTheNextTrackStillPlays) {
  const BadFileCase& c = GetParam();
  if (std::string(c.file) == "locked.wav" && ::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = AudioFixtures::path(c.file);
  Player player({c.file, "s16.wav"});
  player.load(0, true);
  const std::string log = player.serve();
  EXPECT_TRUE(contains(log, c.outcome)) << log;
  EXPECT_EQ(player.state().is_playing, c.plays);
  EXPECT_FALSE(player.state().play_when_ready);
  ASSERT_TRUE(player.state().session);
  EXPECT_EQ(player.state().session->failed, !contains(log, "Decode complete"));
  const ProbeInfo probe = probe_track_info(path);
  if (!contains(log, "Decode complete")) {
    EXPECT_EQ(probe.sample_rate, 44100u);
    EXPECT_EQ(probe.duration_secs, 0.0);
    EXPECT_FALSE(probe.bit_depth || probe.bit_rate_kbps);
  }
  player.load(1, true);
  player.serve();
  EXPECT_TRUE(player.state().is_playing);
  EXPECT_EQ(player.drain_ring().size(), 2 * 88200u);
}

// A read that fails part-way keeps the audio read before it: that plays, and the track then
// ends as at the end of its file, so the queue moves on.
TEST(DecoderThread, AReadErrorAfterAudioKeepsWhatIsBufferedAndTheQueueMovesOn) {
  Player player({"cut_header.aac", "s16.wav"});
  player.load(0, true);
  const std::string log = player.serve();
  EXPECT_TRUE(contains(log, "cut_header.aac): Input/output error\n")) << log;
  EXPECT_TRUE(player.state().is_playing);
  ASSERT_TRUE(player.state().session);
  EXPECT_FALSE(player.state().session->failed);
  const bool done = player.state().session->done->load();
  EXPECT_TRUE(done);
  const std::vector<float> samples = player.drain_ring();
  EXPECT_EQ(samples.size(), AudioFixtures::ffmpeg_samples("cut_header.aac").size());
  player.state().frames_played = samples.size() / 2;  // as the output callback has played it
  ASSERT_TRUE(track_has_ended(player.state(), done, true));
  advance_after_track_end(player.state());
  EXPECT_EQ(player.state().current_index, 1u);
  EXPECT_TRUE(player.state().play_when_ready);
}

INSTANTIATE_TEST_SUITE_P(
    DecoderThread, BadFiles,
    ::testing::Values(
        BadFileCase{"empty.wav", "empty.wav): probe: Invalid data found when processing input\n"},
        BadFileCase{"text.flac", "text.flac): decoder: Invalid data found when processing input\n"},
        BadFileCase{"random.mp3", "random.mp3): decoder: Invalid data found when processing input\n"},
        BadFileCase{"truncated.flac", "[ORVANE] Decode complete: ", true},
        BadFileCase{"damaged.m4a", "[ORVANE] Decode complete: ", true},
        BadFileCase{"x.wav", "x.wav): Is a directory\n"},
        BadFileCase{"socket.wav", "socket.wav): No such device or address\n"},
        BadFileCase{"fifo.wav", "fifo.wav): not a regular file\n"},
        BadFileCase{"zero.wav", "zero.wav): not a regular file\n"},
        BadFileCase{"locked.wav", "locked.wav): Permission denied\n"},
        BadFileCase{"missing.mp3", "missing.mp3): No such file or directory\n"}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

}  // namespace
}  // namespace orvane
