#include "platform/decoder/audio_decoder.h"

#include "platform/decoder/stereo_rate_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

namespace orvane {
namespace {

constexpr int read_buffer_size = 64 * 1024;

std::string library_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  return text.data();
}

// The file, read through our own descriptor so that opening it reports the system's text.
struct FileSource {
  int fd = -1;
  ~FileSource() {
    if (fd >= 0) ::close(fd);
  }

  static int read(void* opaque, std::uint8_t* buffer, int size) {
    const ssize_t got = ::read(static_cast<FileSource*>(opaque)->fd, buffer, static_cast<size_t>(size));
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    const int fd = static_cast<FileSource*>(opaque)->fd;
    if (whence == AVSEEK_SIZE) {
      struct stat info {};
      return ::fstat(fd, &info) == 0 ? info.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }
};

struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct IoCloser {
  void operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// An opened container and its first audio stream. Members are released in reverse order:
// the format context before the I/O context it reads through, that before the file.
struct Demuxer {
  std::unique_ptr<FileSource> file;
  std::unique_ptr<AVIOContext, IoCloser> io;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  AVStream* stream = nullptr;
};

bool states_bit_depth(AVCodecID codec) {
  const bool pcm = codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT;
  return pcm || codec == AV_CODEC_ID_FLAC;
}

// The readers of the formats the program plays. A file is read only by one of these, so that
// no other reader (a playlist that names further addresses, say) is ever handed its content.
bool is_audio_reader(const AVInputFormat* reader) {
  static constexpr std::array<std::string_view, 5> names{"wav", "mov,mp4,m4a,3gp,3g2,mj2", "flac", "aac", "mp3"};
  return reader != nullptr && std::find(names.begin(), names.end(), reader->name) != names.end();
}

// These readers never open a second input; refusing every such request keeps the file alone.
int refuse_nested_input(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// Opens without blocking (a FIFO would otherwise wait for a writer) and keeps only regular
// files: devices, sockets and FIFOs never end or never start.
std::expected<void, std::string> open_regular_file(FileSource& file, const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::unexpected(std::string(std::strerror(ENOENT)));
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::string(std::strerror(EISDIR)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(std::string("not a regular file"));
  ::fcntl(file.fd, F_SETFL, 0);
  return {};
}

std::expected<Demuxer, std::string> open_demuxer(const std::string& path) {
  // Failures reach the caller as texts; the library's own log lines would only repeat them.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  Demuxer demuxer;
  demuxer.file = std::make_unique<FileSource>();
  if (auto opened = open_regular_file(*demuxer.file, path); !opened) return std::unexpected(opened.error());

  auto* buffer = static_cast<unsigned char*>(av_malloc(read_buffer_size));
  if (!buffer) return std::unexpected("probe: " + library_text(AVERROR(ENOMEM)));
  demuxer.io.reset(avio_alloc_context(buffer, read_buffer_size, 0, demuxer.file.get(), &FileSource::read,
                                      nullptr, &FileSource::seek));
  if (!demuxer.io) {
    av_free(buffer);
    return std::unexpected("probe: " + library_text(AVERROR(ENOMEM)));
  }
  // The path names the input, so the probe scores the file's extension as a hint.
  const AVInputFormat* reader = nullptr;
  if (const int score = av_probe_input_buffer2(demuxer.io.get(), &reader, path.c_str(), nullptr, 0, 0); score < 0) {
    return std::unexpected("probe: " + library_text(score));
  }
  if (!is_audio_reader(reader)) return std::unexpected("probe: " + library_text(AVERROR_INVALIDDATA));
  AVFormatContext* format = avformat_alloc_context();
  if (!format) return std::unexpected("probe: " + library_text(AVERROR(ENOMEM)));
  format->pb = demuxer.io.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = refuse_nested_input;
  format->protocol_whitelist = av_strdup("file");
  if (!format->protocol_whitelist) {
    avformat_free_context(format);
    return std::unexpected("probe: " + library_text(AVERROR(ENOMEM)));
  }
  if (const int result = avformat_open_input(&format, path.c_str(), reader, nullptr); result < 0) {
    return std::unexpected("probe: " + library_text(result));
  }
  demuxer.format.reset(format);
  if (const int result = avformat_find_stream_info(format, nullptr); result < 0) {
    return std::unexpected("probe: " + library_text(result));
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->codecpar->codec_id != AV_CODEC_ID_NONE) {
      demuxer.stream = stream;
      break;
    }
  }
  if (!demuxer.stream) return std::unexpected(std::string("No supported audio track"));
  return demuxer;
}

AudioStreamInfo describe(const Demuxer& demuxer) {
  const AVCodecParameters& codec = *demuxer.stream->codecpar;
  AudioStreamInfo info;
  info.codec_name = avcodec_get_name(codec.codec_id);
  info.sample_rate = codec.sample_rate > 0 ? static_cast<std::uint32_t>(codec.sample_rate) : 0;
  info.channels = codec.ch_layout.nb_channels > 0 ? static_cast<std::uint32_t>(codec.ch_layout.nb_channels) : 0;
  if (states_bit_depth(codec.codec_id)) {
    if (codec.bits_per_raw_sample > 0) {
      info.bit_depth = static_cast<std::uint32_t>(codec.bits_per_raw_sample);
    } else if (codec.bits_per_coded_sample > 0) {
      info.bit_depth = static_cast<std::uint32_t>(codec.bits_per_coded_sample);
    }
  }
  if (info.sample_rate > 0) {
    const AVRational per_frame{1, static_cast<int>(info.sample_rate)};
    std::int64_t frames = -1;
    if (demuxer.stream->duration != AV_NOPTS_VALUE && demuxer.stream->duration > 0) {
      frames = av_rescale_q(demuxer.stream->duration, demuxer.stream->time_base, per_frame);
    } else if (demuxer.format->duration != AV_NOPTS_VALUE && demuxer.format->duration > 0) {
      frames = av_rescale_q(demuxer.format->duration, AV_TIME_BASE_Q, per_frame);
    }
    if (frames > 0) info.frame_count = static_cast<std::uint64_t>(frames);
  }
  return info;
}

// Sample values as floats in [-1, 1], one function per stored sample type.
float to_float(std::uint8_t v) { return (static_cast<float>(v) - 128.0f) / 128.0f; }
float to_float(std::int16_t v) { return static_cast<float>(v) / 32768.0f; }
float to_float(std::int32_t v) { return static_cast<float>(static_cast<double>(v) / 2147483648.0); }
float to_float(std::int64_t v) { return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0); }
float to_float(float v) { return v; }
float to_float(double v) { return static_cast<float>(v); }

// Writes `frames` stereo frames from frame index `first` on: the left sample from channel 0,
// the right one from channel `right`. One loop per sample type and layout, chosen once per
// decoded frame, so that the compiler can vectorise it.
template <typename Sample>
void interleave(const AVFrame& frame, bool planar, int right, int first, std::size_t frames, float* out) {
  if (planar) {
    const auto* l = reinterpret_cast<const Sample*>(frame.extended_data[0]) + first;
    const auto* r = reinterpret_cast<const Sample*>(frame.extended_data[right]) + first;
    for (std::size_t i = 0; i < frames; ++i) {
      out[2 * i] = to_float(l[i]);
      out[2 * i + 1] = to_float(r[i]);
    }
    return;
  }
  const auto channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
  const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[0]) + static_cast<std::size_t>(first) * channels;
  if (channels == 2) {
    for (std::size_t i = 0; i < 2 * frames; ++i) out[i] = to_float(in[i]);
    return;
  }
  const auto r = static_cast<std::size_t>(right);
  for (std::size_t i = 0; i < frames; ++i) {
    out[2 * i] = to_float(in[i * channels]);
    out[2 * i + 1] = to_float(in[i * channels + r]);
  }
}

// Converts `frames` frames of the decoded frame from index `first` on into interleaved stereo
// floats; a sample type without a conversion gives silence.
void convert_samples(const AVFrame& frame, int right, int first, std::size_t frames, float* out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format);
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return interleave<std::uint8_t>(frame, planar, right, first, frames, out);
    case AV_SAMPLE_FMT_S16: return interleave<std::int16_t>(frame, planar, right, first, frames, out);
    case AV_SAMPLE_FMT_S32: return interleave<std::int32_t>(frame, planar, right, first, frames, out);
    case AV_SAMPLE_FMT_S64: return interleave<std::int64_t>(frame, planar, right, first, frames, out);
    case AV_SAMPLE_FMT_FLT: return interleave<float>(frame, planar, right, first, frames, out);
    case AV_SAMPLE_FMT_DBL: return interleave<double>(frame, planar, right, first, frames, out);
    default: std::fill(out, out + 2 * frames, 0.0f);
  }
}

}  // namespace

struct AudioDecoder::State {
  Demuxer demuxer;
  AudioStreamInfo info;
  std::unique_ptr<AVCodecContext, CodecCloser> codec;
  std::unique_ptr<AVPacket, PacketCloser> packet{av_packet_alloc()};
  std::unique_ptr<AVFrame, FrameCloser> frame{av_frame_alloc()};
  bool packet_waiting = false;  // the first packet, read at open to learn the encoder delay
  bool frame_waiting = false;   // a frame decoded by a seek, not yet delivered
  bool draining = false;
  std::int64_t origin = 0;                 // the timestamp of the stream's first frame of audio
  // Frames still to drop from the start: the library reports the whole encoder delay on the
  // first decoded frame, however many frames it spans.
  std::int64_t skip_remaining = 0;
  std::optional<std::uint64_t> discard_before;  // after a seek: drop audio before this frame
  std::int64_t next_position = 0;          // frame position of the next sample, when frames lack times
  StereoRateConverter converter{0};        // for frames at another rate than the track's
  std::vector<float> decoded_rate;         // a frame's samples at its own rate, before conversion
  std::vector<float> out;

  AVStream& stream() const { return *demuxer.stream; }

  int rate_of(const AVFrame& decoded) const {
    return decoded.sample_rate > 0 ? decoded.sample_rate : static_cast<int>(info.sample_rate);
  }

  // A count of the frame's samples as frames of the track's rate, and back.
  std::int64_t track_frames(const AVFrame& decoded, std::int64_t samples) const {
    return av_rescale(samples, info.sample_rate, rate_of(decoded));
  }
  std::int64_t frame_samples(const AVFrame& decoded, std::int64_t frames) const {
    return av_rescale(frames, rate_of(decoded), info.sample_rate);
  }

  // The frame position of the frame's first sample, from its time stamp.
  std::int64_t position_of(const AVFrame& decoded) const {
    const std::int64_t stamp = decoded.best_effort_timestamp != AV_NOPTS_VALUE ? decoded.best_effort_timestamp : decoded.pts;
    if (stamp == AV_NOPTS_VALUE) return next_position;
    return av_rescale_q(stamp - origin, stream().time_base, AVRational{1, static_cast<int>(info.sample_rate)});
  }

  std::expected<void, std::string> read_first_packet() {
    for (;;) {
      const int result = av_read_frame(demuxer.format.get(), packet.get());
      if (result < 0) return {};  // an empty stream: decoding will find the end at once
      if (packet->stream_index == stream().index) break;
      av_packet_unref(packet.get());
    }
    packet_waiting = true;
    std::size_t size = 0;
    if (const std::uint8_t* skip = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
        skip && size >= 4) {
      info.encoder_delay = AV_RL32(skip);
    }
    return {};
  }

  // Decodes the next frame into `frame`; false at the end of the stream.
  std::expected<bool, std::string> receive_frame() {
    if (frame_waiting) {
      frame_waiting = false;
      return true;
    }
    for (;;) {
      int result = avcodec_receive_frame(codec.get(), frame.get());
      if (result == 0) return true;
      if (result == AVERROR_EOF) return false;
      if (result == AVERROR(ENOMEM)) return std::unexpected(library_text(result));
      // The decoder wants the next packet, or it refused the one it held (corrupt data, which
      // the AAC and ALAC decoders often call a missing feature): that one is skipped.
      if (draining) return false;
      if (!packet_waiting) {
        result = av_read_frame(demuxer.format.get(), packet.get());
        if (result == AVERROR_EOF) {
          draining = true;
          avcodec_send_packet(codec.get(), nullptr);
          continue;
        }
        if (result < 0) return std::unexpected(library_text(result));
      }
      packet_waiting = false;
      if (packet->stream_index != stream().index) {
        av_packet_unref(packet.get());
        continue;
      }
      result = avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
      // A refused packet is skipped, whatever the decoder calls its fault.
      if (result == AVERROR(ENOMEM)) return std::unexpected(library_text(result));
    }
  }

  // Converts the part of `frame` that belongs to the output into `out` at the track's rate:
  // what is left after the encoder delay, the end padding and, after a seek, the audio before
  // the target.
  std::expected<std::span<const float>, std::string> convert_frame() {
    out.clear();
    std::int64_t padding = 0;
    if (const AVFrameSideData* skip = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_SKIP_SAMPLES);
        skip && skip->size >= 8) {
      if (const std::uint32_t delay = AV_RL32(skip->data); delay > 0) skip_remaining = delay;
      padding = AV_RL32(skip->data + 4);
    }
    if (frame->flags & AV_FRAME_FLAG_DISCARD) {
      // Audio the container leaves out (before the start its edit list gives): dropped whole,
      // and part of the delay.
      skip_remaining = std::max<std::int64_t>(0, skip_remaining - frame->nb_samples);
      next_position = position_of(*frame) + track_frames(*frame, frame->nb_samples);
      return std::span<const float>{};
    }
    const int first = static_cast<int>(std::min<std::int64_t>(frame->nb_samples, skip_remaining));
    skip_remaining -= first;
    const int last = static_cast<int>(std::max<std::int64_t>(first, frame->nb_samples - padding));
    const std::int64_t position = position_of(*frame) + track_frames(*frame, first);
    next_position = position + track_frames(*frame, last - first);
    int from = first;
    if (discard_before) {
      const auto target = static_cast<std::int64_t>(*discard_before);
      if (next_position <= target) return std::span<const float>{};
      if (position < target) {
        from += static_cast<int>(std::min<std::int64_t>(last - first, frame_samples(*frame, target - position)));
      }
      discard_before.reset();
    }
    const int channels = frame->ch_layout.nb_channels;
    const std::size_t frames = static_cast<std::size_t>(last - from);
    if (channels <= 0 || frames == 0) return std::span<const float>{};
    const int right = channels > 1 ? 1 : 0;
    const int rate = rate_of(*frame);
    if (rate == static_cast<int>(info.sample_rate)) {
      if (auto flushed = converter.flush(out); !flushed) return std::unexpected(flushed.error());
      const std::size_t start = out.size();
      out.resize(start + frames * 2);
      convert_samples(*frame, right, from, frames, out.data() + start);
    } else {
      decoded_rate.resize(frames * 2);
      convert_samples(*frame, right, from, frames, decoded_rate.data());
      if (auto converted = converter.convert(decoded_rate, static_cast<std::uint32_t>(rate), out); !converted) {
        return std::unexpected(converted.error());
      }
    }
    return std::span<const float>(out.data(), out.size());
  }

  // The audio the converter still holds at the end of the stream.
  std::expected<std::span<const float>, std::string> flush_converter() {
    out.clear();
    if (auto flushed = converter.flush(out); !flushed) return std::unexpected(flushed.error());
    return std::span<const float>(out.data(), out.size());
  }

  std::expected<void, std::string> seek_once(std::uint64_t target, std::int64_t preroll_frames) {
    const AVRational per_frame{1, static_cast<int>(info.sample_rate)};
    const std::int64_t wanted = static_cast<std::int64_t>(target) - preroll_frames;
    const bool from_start = preroll_frames == std::numeric_limits<std::int64_t>::max() || wanted <= 0;
    const std::int64_t stamp = from_start ? origin : origin + av_rescale_q(wanted, per_frame, stream().time_base);
    if (const int result = av_seek_frame(demuxer.format.get(), stream().index, stamp, AVSEEK_FLAG_BACKWARD);
        result < 0) {
      return std::unexpected(library_text(result));
    }
    avcodec_flush_buffers(codec.get());
    av_packet_unref(packet.get());
    av_frame_unref(frame.get());
    packet_waiting = false;
    frame_waiting = false;
    draining = false;
    skip_remaining = 0;
    converter = StereoRateConverter(info.sample_rate);
    discard_before = target;
    next_position = from_start ? 0 : wanted;
    return {};
  }
};

std::expected<AudioStreamInfo, std::string> probe_audio_file(const std::string& path) {
  auto demuxer = open_demuxer(path);
  if (!demuxer) return std::unexpected(demuxer.error());
  return describe(*demuxer);
}

std::expected<AudioDecoder, std::string> AudioDecoder::open(const std::string& path) {
  auto demuxer = open_demuxer(path);
  if (!demuxer) return std::unexpected(demuxer.error());
  auto state = std::make_unique<State>();
  state->demuxer = std::move(*demuxer);
  state->info = describe(state->demuxer);
  if (!state->packet || !state->frame) return std::unexpected("decoder: " + library_text(AVERROR(ENOMEM)));
  if (state->info.sample_rate == 0) return std::unexpected("decoder: " + library_text(AVERROR_INVALIDDATA));
  const AVStream& stream = state->stream();
  state->origin = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
  state->converter = StereoRateConverter(state->info.sample_rate);

  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (!codec) return std::unexpected("decoder: " + library_text(AVERROR_DECODER_NOT_FOUND));
  state->codec.reset(avcodec_alloc_context3(codec));
  if (!state->codec) return std::unexpected("decoder: " + library_text(AVERROR(ENOMEM)));
  if (const int result = avcodec_parameters_to_context(state->codec.get(), stream.codecpar); result < 0) {
    return std::unexpected("decoder: " + library_text(result));
  }
  state->codec->pkt_timebase = stream.time_base;
  // The encoder delay and end padding arrive as skip-samples side data, applied once here.
  state->codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
  if (const int result = avcodec_open2(state->codec.get(), codec, nullptr); result < 0) {
    return std::unexpected("decoder: " + library_text(result));
  }
  if (auto first = state->read_first_packet(); !first) return std::unexpected(first.error());
  return AudioDecoder(std::move(state));
}

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDecoder::AudioDecoder(AudioDecoder&&) noexcept = default;
AudioDecoder& AudioDecoder::operator=(AudioDecoder&&) noexcept = default;
AudioDecoder::~AudioDecoder() = default;

const AudioStreamInfo& AudioDecoder::info() const { return state_->info; }

std::expected<void, std::string> AudioDecoder::seek_to_frame(std::uint64_t frame) {
  State& state = *state_;
  const bool lossless = state.info.bit_depth.has_value();
  const std::int64_t rate = state.info.sample_rate;
  // Lossy decoders need some audio before the target to settle (an MP3 frame borrows bits
  // from the frames before it). A seek that lands after the target is tried again earlier,
  // finally from the start of the stream.
  const std::array<std::int64_t, 4> prerolls{lossless ? 0 : rate / 10, rate, 10 * rate,
                                             std::numeric_limits<std::int64_t>::max()};
  for (std::size_t attempt = 0; attempt < prerolls.size(); ++attempt) {
    if (auto sought = state.seek_once(frame, prerolls[attempt]); !sought) {
      if (attempt == 0) return sought;
      continue;
    }
    auto decoded = state.receive_frame();
    if (!decoded) return std::unexpected(decoded.error());
    if (!*decoded) return {};  // nothing after the seek point: the stream ends there
    state.frame_waiting = true;
    if (state.position_of(*state.frame) <= static_cast<std::int64_t>(frame)) return {};
  }
  return {};
}

std::expected<std::span<const float>, std::string> AudioDecoder::decode_next() {
  for (;;) {
    auto decoded = state_->receive_frame();
    if (!decoded) return std::unexpected(decoded.error());
    if (!*decoded) return state_->flush_converter();
    auto samples = state_->convert_frame();
    av_frame_unref(state_->frame.get());
    if (!samples || !samples->empty()) return samples;
  }
}

}  // namespace orvane
