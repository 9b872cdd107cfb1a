#pragma once

// The decoder thread: waits for a decode request in the playback state, decodes that file
// into a fresh prebuffer ring as interleaved stereo floats at the file's own rate, and starts
// playback once enough is buffered when playback was asked for.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "shared/bounded_channel.h"
#include "platform/decoder/audio_decoder.h"
#include "playback/playback_state.h"
#include "playback/prebuffer_ring.h"

namespace orvane {

// What decode_into_ring works with besides the decoder and the cancel flag.
struct DecodeContext {
  std::uint64_t frames_pushed = 0;
  RingProducer producer;
  bool prebuffer_reached = false;
  std::uint64_t prebuffer_threshold = 0;  // frames; a full ring counts as reached, too
  std::shared_ptr<SharedPlayback> playback;
  std::uint64_t generation = 0;
  SharedFlag done;  // the done flag of the session this decode fills
};

// Starts the one decoder thread, which is never joined; called once at start-up. Throws
// std::system_error when the thread cannot be created.
void spawn_decoder_thread(std::shared_ptr<SharedPlayback> playback, Receiver<Signal> wake_rx);

// The thread body; never returns.
[[noreturn]] void decode_thread_main(std::shared_ptr<SharedPlayback> playback, Receiver<Signal> wake_rx);

// One round of the thread body: takes the pending request and decodes it, then waits on the
// wake channel (at most 500 ms), or only waits when nothing is pending. A request that went
// stale while its file was probed returns at once, without waiting.
void serve_next_request(const std::shared_ptr<SharedPlayback>& playback, Receiver<Signal>& wake_rx);

// Decodes from where `decoder` stands to the end of the file into the context's ring; the
// error "cancelled" when the cancel flag was set.
std::expected<void, std::string> decode_into_ring(AudioDecoder& decoder, const std::atomic<bool>& cancel,
                                                  DecodeContext& context);

}  // namespace orvane
