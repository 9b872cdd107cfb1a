// A stand-in for an application whose streams can be paused, as a player or a browser tab
// pauses: the stream stays open and is corked.
//
//   pausable_player [--name NAME] [--freq HZ] [--playing N] [--paused M]
//
// Opens N streams that play (1 unless given) and then M that start paused (0 unless given) on
// the default sink, float32 stereo at 48 kHz. Stream i (from 0, in the order opened) plays a
// sine of (i + 1) times HZ (440 unless given) at amplitude 0.1 on both channels, so that each
// stream's sound can be told apart. NAME becomes each stream's "application.name".
//
// SIGUSR1 resumes every paused stream; SIGUSR2 opens one more stream, paused; SIGTERM or SIGINT
// ends the player.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop-signal.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

namespace {

constexpr unsigned kRate = 48000;
constexpr double kAmplitude = 0.1;
constexpr double kPi = 3.14159265358979323846;
// 80 ms of buffer, as the tone player keeps, so that a loaded machine does not starve it.
constexpr unsigned kBufferFrames = 3840;

struct Tone {
    pa_stream* stream = nullptr;
    double frequency = 0;
    unsigned long frame = 0;
};

struct Player {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::string application_name;
    double frequency = 440;
    int playing = 1;
    int paused = 0;
    std::vector<std::unique_ptr<Tone>> tones;
};

void fail(Player& player, const char* what) {
    std::fprintf(stderr, "pausable_player: %s: %s\n", what, pa_strerror(pa_context_errno(player.context)));
    pa_mainloop_quit(player.loop, 1);
}

void on_writable(pa_stream* stream, std::size_t bytes, void* data) {
    auto& tone = *static_cast<Tone*>(data);
    const std::size_t frames = bytes / (2 * sizeof(float));
    std::vector<float> block(2 * frames);
    for (std::size_t i = 0; i < frames; ++i, ++tone.frame) {
        const float sample = static_cast<float>(
            kAmplitude * std::sin(2 * kPi * tone.frequency * static_cast<double>(tone.frame) / kRate));
        block[2 * i] = block[2 * i + 1] = sample;
    }
    pa_stream_write(stream, block.data(), block.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

void open_tone(Player& player, bool start_paused) {
    auto tone = std::make_unique<Tone>();
    tone->frequency = player.frequency * static_cast<double>(player.tones.size() + 1);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
    tone->stream = pa_stream_new(player.context, "Tone", &spec, nullptr);
    if (!tone->stream) return fail(player, "cannot create a stream");
    pa_stream_set_write_callback(tone->stream, on_writable, tone.get());
    const std::uint32_t target = kBufferFrames * 2 * sizeof(float);
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), target, static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (start_paused) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(tone->stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        return fail(player, "cannot connect a stream");
    player.tones.push_back(std::move(tone));
}

void on_context_state(pa_context* context, void* data) {
    auto& player = *static_cast<Player*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        for (int i = 0; i < player.playing; ++i) open_tone(player, false);
        for (int i = 0; i < player.paused; ++i) open_tone(player, true);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: fail(player, "lost the sound server"); break;
    default: break;
    }
}

void on_signal(pa_mainloop_api*, pa_signal_event*, int signal, void* data) {
    auto& player = *static_cast<Player*>(data);
    if (signal == SIGUSR1) {
        for (const auto& tone : player.tones)
            if (pa_stream_is_corked(tone->stream) == 1) pa_operation_unref(pa_stream_cork(tone->stream, 0, nullptr, nullptr));
    } else if (signal == SIGUSR2) {
        open_tone(player, true);
    } else {
        pa_mainloop_quit(player.loop, 0);
    }
}

int usage() {
    std::fprintf(stderr, "usage: pausable_player [--name NAME] [--freq HZ] [--playing N] [--paused M]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Player player;
    if (argc % 2 == 0) return usage();
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--name") == 0)
            player.application_name = argv[i + 1];
        else if (std::strcmp(argv[i], "--freq") == 0)
            player.frequency = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--playing") == 0)
            player.playing = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--paused") == 0)
            player.paused = std::atoi(argv[i + 1]);
        else
            return usage();
    }
    player.loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(player.loop);
    pa_signal_init(api);
    for (const int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) pa_signal_new(signal, on_signal, &player);
    const char* name = player.application_name.empty() ? "pausable_player" : player.application_name.c_str();
    player.context = pa_context_new(api, name);
    pa_context_set_state_callback(player.context, on_context_state, &player);
    if (pa_context_connect(player.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::fprintf(stderr, "pausable_player: %s\n", pa_strerror(pa_context_errno(player.context)));
        return 1;
    }
    int result = 0;
    pa_mainloop_run(player.loop, &result);
    for (const auto& tone : player.tones) {
        pa_stream_disconnect(tone->stream);
        pa_stream_unref(tone->stream);
    }
    pa_context_disconnect(player.context);
    pa_context_unref(player.context);
    pa_signal_done();
    pa_mainloop_free(player.loop);
    return result;
}
