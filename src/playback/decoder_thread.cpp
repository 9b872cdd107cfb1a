#include "playback/decoder_thread.h"

#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "shared/diagnostics.h"
#include "playback/queue_edit.h"
#include "playback/track_info.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

struct DecodeRequest {
  std::string path;
  StartPosition start;
  std::uint64_t generation = 0;
  SharedFlag cancel;
  std::shared_ptr<RingSlot> ring_slot;
};

// Paths and the library's texts come from outside: escaped, so that a file name can neither
// forge a line nor reach the terminal as a control sequence.
void log_line(const std::string& line) { print_diagnostic("[ORVANE] " + escape_control_characters(line)); }

std::uint64_t saturate_to_u64(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::optional<DecodeRequest> take_request(SharedPlayback& playback) {
  std::lock_guard lock(playback.mutex);
  const PlaybackState& state = playback.state;
  if (!state.pending_path) return std::nullopt;
  return DecodeRequest{*state.pending_path, state.start_position, state.generation, state.cancel_flag,
                       state.ring_slot};
}

void wait_for_wake(Receiver<Signal>& wake_rx) {
  // A closed channel would end every wait at once: pause instead of spinning.
  const auto woken = wake_rx.recv_for(500ms);
  if (!woken && woken.error() == ChannelError::disconnected) {
    std::this_thread::sleep_for(500ms);
  }
}

// The decode is still the current one: no newer request, and the queue still holds the track
// whose session it installed (clear_queue and remove_from_queue drop the session).
bool decode_is_current(const PlaybackState& state, std::uint64_t generation, const SharedFlag& done) {
  return state.generation == generation && state.session && state.session->done == done;
}

void start_playback_if_asked(SharedPlayback& playback, const DecodeContext& context, bool announce) {
  std::lock_guard lock(playback.mutex);
  PlaybackState& state = playback.state;
  if (!decode_is_current(state, context.generation, context.done) || !state.play_when_ready) return;
  state.is_playing = true;
  state.play_when_ready = false;
  if (announce) {
    log_line("Prebuffer ready (" + std::to_string(context.frames_pushed) + " frames), starting playback");
  }
}

std::expected<void, std::string> reach_prebuffer(const std::atomic<bool>& cancel, DecodeContext& context) {
  context.prebuffer_reached = true;
  std::this_thread::sleep_for(100ms);
  if (cancel.load(std::memory_order_relaxed)) return std::unexpected(std::string("cancelled"));
  start_playback_if_asked(*context.playback, context, true);
  return {};
}

std::expected<void, std::string> push_all(std::span<const float> samples, const std::atomic<bool>& cancel,
                                          DecodeContext& context) {
  while (!samples.empty()) {
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(std::string("cancelled"));
    const std::size_t written = context.producer.push(samples);
    samples = samples.subspan(written);
    if (written == 0) {
      // A full ring holds all the prebuffer there can be (at high rates the threshold is
      // larger than the ring).
      if (!context.prebuffer_reached) {
        if (auto reached = reach_prebuffer(cancel, context); !reached) return reached;
        continue;
      }
      std::this_thread::sleep_for(500us);
    }
  }
  return {};
}

// Opens the file and positions it at the requested frame; a failed seek decodes from the
// start, and the returned frame says where decoding really begins. The seek's failure is
// reported only once the request has proved current.
struct OpenedFile {
  std::expected<AudioDecoder, std::string> decoder;
  std::uint64_t start_frame = 0;
  std::optional<std::string> seek_error;
};

OpenedFile open_at(const std::string& path, std::uint64_t frame) {
  OpenedFile opened{AudioDecoder::open(path), 0, std::nullopt};
  if (!opened.decoder || frame == 0) return opened;
  if (auto sought = opened.decoder->seek_to_frame(frame); !sought) {
    opened.seek_error = sought.error();
    return opened;
  }
  opened.start_frame = frame;
  return opened;
}

bool request_is_fresh(const PlaybackState& state, const DecodeRequest& request) {
  return state.generation == request.generation && state.pending_path && *state.pending_path == request.path;
}

// The queue with the probe's numbers in the entry at `index`; nothing when that entry holds
// them already or the index is outside the queue.
std::optional<PlayQueue> with_probe(const PlayQueue& queue, std::size_t index, const ProbeInfo& probe) {
  if (index >= queue.size()) return std::nullopt;
  TrackInfo probed = queue[index];
  apply_probe(probed, probe);
  if (probed == queue[index]) return std::nullopt;
  PlayQueue filled = queue;
  filled[index] = std::move(probed);
  return filled;
}

// Installs the session of a request that is still fresh, and the probe's numbers in the
// current entry; false when the request went stale. The queue with those numbers is built
// with the lock released; when a command replaced the queue or moved the current entry
// meanwhile, it is built again from the newer queue.
bool install_session(SharedPlayback& playback, const DecodeRequest& request, const ProbeInfo& probe,
                     const DecodeSession& session) {
  for (;;) {
    SharedQueue present;
    std::size_t index = 0;
    {
      std::lock_guard lock(playback.mutex);
      if (!request_is_fresh(playback.state, request)) return false;
      present = playback.state.queue;
      index = playback.state.current_index;
    }
    std::optional<PlayQueue> filled = with_probe(*present, index, probe);
    SharedQueue next = filled ? share_queue(std::move(*filled)) : nullptr;
    SharedQueue replaced;
    {
      std::lock_guard lock(playback.mutex);
      PlaybackState& state = playback.state;
      if (!request_is_fresh(state, request)) return false;
      if (state.queue != present || state.current_index != index) continue;
      if (next) replaced = replace_queue(state, std::move(next));
      state.session = session;
      state.start_position = FromStart{};
      state.frames_played = 0;
      state.pending_path.reset();
    }
    return true;
  }
}

void report_decode_error(SharedPlayback& playback, const DecodeContext& context, const std::string& path,
                         const std::string& error) {
  log_line("Decode error (" + path + "): " + error);
  if (context.frames_pushed > 0) {
    // What was read before the failure stays to be played: the track then ends as at the end
    // of its file, and the queue moves on.
    context.done->store(true, std::memory_order_release);
    if (!context.prebuffer_reached) start_playback_if_asked(playback, context, false);
    return;
  }
  std::lock_guard lock(playback.mutex);
  PlaybackState& state = playback.state;
  if (!decode_is_current(state, context.generation, context.done)) return;
  state.session->failed = true;
  state.is_playing = false;
  state.play_when_ready = false;
}

// Runs one request; false when it went stale before its session was installed.
bool run_request(const std::shared_ptr<SharedPlayback>& playback, const DecodeRequest& request) {
  request.cancel->store(false, std::memory_order_relaxed);
  log_line("Decoding: " + request.path);
  const ProbeInfo probe = probe_track_info(request.path);
  const std::uint64_t total_frames =
      probe.duration_secs > 0.5 ? saturate_to_u64(probe.sample_rate * probe.duration_secs) : 0;
  const auto* at_frame = std::get_if<AtFrame>(&request.start);
  OpenedFile opened = open_at(request.path, at_frame ? at_frame->frame : 0);

  RingEnds ring = make_prebuffer_ring();
  request.ring_slot->put(std::move(ring.consumer));

  DecodeSession session;
  session.duration_secs = probe.duration_secs;
  session.total_frames = total_frames;
  session.start_frame = opened.start_frame;
  session.sample_rate = probe.sample_rate;
  if (!install_session(*playback, request, probe, session)) return false;

  const double threshold_secs = at_frame ? 0.2 : 3.0;
  DecodeContext context{0,     std::move(ring.producer), false, saturate_to_u64(probe.sample_rate * threshold_secs),
                        playback, request.generation,     session.done};
  if (!opened.decoder) {
    report_decode_error(*playback, context, request.path, opened.decoder.error());
    return true;
  }
  if (opened.seek_error) log_line("seek failed (" + *opened.seek_error + "), decoding from start");
  if (opened.start_frame == 0 && opened.decoder->info().encoder_delay > 0) {
    log_line("encoder delay: skipping " + std::to_string(opened.decoder->info().encoder_delay) + " frames");
  }
  auto result = decode_into_ring(*opened.decoder, *request.cancel, context);
  if (result) {
    if (context.frames_pushed == 0) session.decoded_nothing->store(true, std::memory_order_release);
    session.done->store(true, std::memory_order_release);
    log_line("Decode complete: " + request.path + " (" + std::to_string(context.frames_pushed) + " frames @ " +
             std::to_string(probe.sample_rate) + " Hz)");
    if (!context.prebuffer_reached) start_playback_if_asked(*playback, context, false);
  } else if (result.error() == "cancelled") {
    log_line("Decode cancelled: " + request.path);
  } else {
    report_decode_error(*playback, context, request.path, result.error());
  }
  return true;
}

}  // namespace

std::expected<void, std::string> decode_into_ring(AudioDecoder& decoder, const std::atomic<bool>& cancel,
                                                  DecodeContext& context) {
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(std::string("cancelled"));
    auto block = decoder.decode_next();
    if (!block) return std::unexpected(block.error());
    if (block->empty()) return {};
    context.frames_pushed += block->size() / 2;
    if (auto pushed = push_all(*block, cancel, context); !pushed) return pushed;
    if (!context.prebuffer_reached && context.frames_pushed >= context.prebuffer_threshold) {
      if (auto reached = reach_prebuffer(cancel, context); !reached) return reached;
    }
  }
}

void serve_next_request(const std::shared_ptr<SharedPlayback>& playback, Receiver<Signal>& wake_rx) {
  const auto request = take_request(*playback);
  if (request && !run_request(playback, *request)) return;
  wait_for_wake(wake_rx);
}

void decode_thread_main(std::shared_ptr<SharedPlayback> playback, Receiver<Signal> wake_rx) {
  for (;;) serve_next_request(playback, wake_rx);
}

void spawn_decoder_thread(std::shared_ptr<SharedPlayback> playback, Receiver<Signal> wake_rx) {
  std::thread(decode_thread_main, std::move(playback), std::move(wake_rx)).detach();
}

}  // namespace orvane
