// playback_bench decode FILE   opens FILE and decodes it into a prebuffer ring that another thread
//                              reads; prints the seconds of the decode and the frames
// playback_bench ready FILE    milliseconds from a load and from a seek to playback-ready, and
//                              the memory a decode adds
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "playback/decoder_thread.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

// Wall time since start on the steady clock, so a change of the system clock during a run does not
// shift the figures.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the current resident set in KiB from the VmRSS line of /proc/self/status; returns 0 where
// that file or line is absent. ready samples it after each round and keeps the largest value.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Prints the decode's seconds and the frames it pushed, or the error text with exit code 1 if the
// file does not open or the decode fails.
int decode(const std::string& path) {
  auto decoder = AudioDecoder::open(path);
  if (!decoder) {
    std::fprintf(stderr, "%s\n", decoder.error().c_str());
    return 1;
  }
  RingEnds ring = make_prebuffer_ring();
  std::atomic<bool> finished{false};
  // Drains the ring the way the output callback does, a block at a time with pauses; the
  // ring's ten seconds keep the decoder from ever waiting on it.
  std::thread reader([&] {
    std::vector<float> block(1 << 16);
    // The reader stops only once the decoder has finished and the ring is empty, so frames pushed
    // after its last pop are still drained. The acquire load pairs with the release store after
    // the decode.
    while (!finished.load(std::memory_order_acquire) || !ring.consumer.empty()) {
      // A pop of 0 frames means the ring is empty; the 1 ms sleep keeps the reader from spinning
      // on it.
      if (ring.consumer.pop(block) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  DecodeContext context{0, std::move(ring.producer), true, 0, make_shared_playback(), 0, nullptr};
  const std::atomic<bool> cancel{false};
  const auto start = Clock::now();
  const auto result = decode_into_ring(*decoder, cancel, context);
  // Set only after decode_into_ring returns. The elapsed time is read after the join, so it
  // includes the reader emptying what is left in the ring.
  finished.store(true, std::memory_order_release);
  reader.join();
  const double elapsed = seconds_since(start);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  std::printf("%.4f %llu\n", elapsed, static_cast<unsigned long long>(context.frames_pushed));
  return 0;
}

// Polls is_playing under the mutex every 200 µs and returns milliseconds since start. There is no
// timeout: it waits for as long as playback never starts.
double wait_until_playing(SharedPlayback& shared, Clock::time_point start) {
  for (;;) {
    {
      std::lock_guard lock(shared.mutex);
      if (shared.state.is_playing) return seconds_since(start) * 1000.0;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

int ready(const std::string& path) {
  auto shared = make_shared_playback();
  auto channel = make_bounded_channel<Signal>(1);
  {
    std::lock_guard lock(shared->mutex);
    shared->state.wake_tx = std::move(channel.sender);
    shared->state.queue = share_queue({queue_entry_from_path(path)});
  }
  // From here on, anything the process writes to stderr is discarded, including the decoder
  // thread's output.
  std::freopen("/dev/null", "w", stderr);  // the decoder's lines
  // Taken before the decoder thread exists, so the printed difference counts the decoder's memory
  // and the ring it fills.
  const long before = resident_kib();
  spawn_decoder_thread(shared, std::move(channel.receiver));
  std::vector<double> loads, seeks;
  long peak = 0;
  // The printouts read indices 0, 2 and 4 of the sorted times as min, median and max, which holds
  // only for exactly five rounds.
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    {
      std::lock_guard lock(shared->mutex);
      load_current_track(shared->state);
      shared->state.play_when_ready = true;
    }
    loads.push_back(wait_until_playing(*shared, start));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the decode runs ahead into the ring
    start = Clock::now();
    {
      std::lock_guard lock(shared->mutex);
      PlaybackState& state = shared->state;
      // Seeks to a later point each round: 0.1, 0.25, 0.4, 0.55, 0.7 of the track. For a track of
      // 10,000,000 frames, round 2 starts at frame 4,000,000.
      const double fraction = 0.1 + 0.15 * round;
      // Reads total_frames through session, so the load above must have left a session in place.
      state.start_position = AtFrame{static_cast<std::uint64_t>(fraction * static_cast<double>(state.session->total_frames))};
      state.play_when_ready = true;
      // All of these steps run under one lock. Clearing is_playing makes the next wait measure the
      // new readiness. The cancel flag, the new generation and the cleared ring stop the running
      // decode and drop its frames. The wake signal then gets the decoder thread to start from
      // start_position.
      state.is_playing = false;
      state.frames_played = 0;
      state.cancel_flag->store(true);
      ++state.generation;
      state.pending_path = path;
      state.ring_slot->try_clear();
      (void)state.wake_tx->try_send(Signal{});
    }
    seeks.push_back(wait_until_playing(*shared, start));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Sampled after the 300 ms pause, while the decode is filling the ring after the seek.
    peak = std::max(peak, resident_kib());
  }
  std::sort(loads.begin(), loads.end());
  std::sort(seeks.begin(), seeks.end());
  std::printf("load to playback-ready: median %.1f ms (min %.1f, max %.1f)\n", loads[2], loads[0], loads[4]);
  std::printf("seek to playback-ready: median %.1f ms (min %.1f, max %.1f)\n", seeks[2], seeks[0], seeks[4]);
  // One ring's size is printed beside the added memory for comparison.
  std::printf("memory added by decoding: %ld KiB resident (one ring is %llu KiB)\n", peak - before,
              static_cast<unsigned long long>(sizeof(PrebufferRing) / 1024));
  return 0;
}

}  // namespace

// Any other arguments print the usage line and return 2.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "decode") == 0) return decode(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "ready") == 0) return ready(argv[2]);
  std::fprintf(stderr, "usage: playback_bench decode|ready FILE\n");
  return 2;
}
