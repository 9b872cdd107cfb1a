// get_playback_info over a large queue: the status and its JSON text, as the page's poll asks
// for them every 500 ms on the main thread; with the whole queue, and with the queue that the
// page holds already left out; and the copy that every change of the queue makes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "lib/app/app_state.h"
#include "lib/app/playlist_commands.h"
#include "playback/play_queue.h"
#include "playback/playback_state.h"
#include "playback/track_info.h"

namespace {

// A library as users drop it: album folders of long paths, every tenth entry probed.
orvane::SharedQueue library_queue(std::size_t entries) {
  orvane::PlayQueue queue;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string path = "/home/listener/Music/Some Artist Name " + std::to_string(i / 1000) +
                             "/Album Title Of Moderate Length/" + std::to_string(i % 1000) +
                             " - A Track Title Of Usual Length.flac";
    orvane::TrackInfo entry = orvane::queue_entry_from_path(path);
    if (i % 10 == 0) {
      entry.duration_secs = 215.373 + static_cast<double>(i % 7);
      entry.native_sample_rate = 44100;
      entry.bit_depth = 16;
      entry.bit_rate_kbps = 1411;
    }
    queue.push_back(std::move(entry));
  }
  return orvane::share_queue(std::move(queue));
}

void BM_PlaybackInfo(benchmark::State& state) {
  orvane::AppState app;
  app.playback = orvane::make_shared_playback();
  app.playback->state.queue = library_queue(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = orvane::get_playback_info(app);
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_PlaybackInfo)->ArgName("entries")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlaybackInfoQueueHeld(benchmark::State& state) {
  orvane::AppState app;
  app.playback = orvane::make_shared_playback();
  app.playback->state.queue = library_queue(static_cast<std::size_t>(state.range(0)));
  const std::uint64_t held = app.playback->state.queue_revision;
  for (auto _ : state) {
    std::string answer = orvane::get_playback_info(app, held);
    benchmark::DoNotOptimize(answer);
  }
}

BENCHMARK(BM_PlaybackInfoQueueHeld)->ArgName("entries")->Arg(100000)->Unit(benchmark::kMicrosecond);

// What every change of the queue costs before it is put in, with the lock released: the
// decoder's filling in of an entry's numbers, a removal, a move.
void BM_QueueCopy(benchmark::State& state) {
  const orvane::SharedQueue queue = library_queue(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    orvane::PlayQueue copy = *queue;
    benchmark::DoNotOptimize(copy);
  }
}

BENCHMARK(BM_QueueCopy)->ArgName("entries")->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
