#pragma once

// Reading audio files: what a file states about its first audio stream, and its decoded audio
// as interleaved stereo 32-bit floats at the file's own rate. Every failure carries the
// decoding library's own text.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvane {

struct AudioStreamInfo {
  std::string codec_name;
  std::uint32_t sample_rate = 0;              // 0 when the file does not state it
  std::uint32_t channels = 0;                 // 0 when the file does not state it
  std::optional<std::uint32_t> bit_depth;     // stated for PCM and FLAC only
  std::optional<std::uint64_t> frame_count;   // the stated length, when there is one
  std::uint64_t encoder_delay = 0;            // frames dropped from the start of the stream
};

// Opens the file, probes its format (the extension serves as a hint) and describes its first
// audio stream; decodes nothing.
std::expected<AudioStreamInfo, std::string> probe_audio_file(const std::string& path);

// One open file and the decoder of its first audio stream.
class AudioDecoder {
 public:
  static std::expected<AudioDecoder, std::string> open(const std::string& path);

  AudioDecoder(AudioDecoder&&) noexcept;
  AudioDecoder& operator=(AudioDecoder&&) noexcept;
  ~AudioDecoder();

  const AudioStreamInfo& info() const;

  // Positions the decoder so that the next samples are those of `frame` (exact for lossless
  // files). On failure the decoder stays where it was.
  std::expected<void, std::string> seek_to_frame(std::uint64_t frame);

  // The next decoded samples, interleaved stereo at the stream's stated rate (a mono file
  // gives each sample twice; a file of more channels gives its first two; audio of a part at
  // another rate is converted). Empty at the end of the stream. The span stays valid until
  // the next call. Every packet the decoder refuses (corrupt data) is skipped; only a failed
  // read ends the stream with an error.
  std::expected<std::span<const float>, std::string> decode_next();

 private:
  struct State;
  explicit AudioDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvane
