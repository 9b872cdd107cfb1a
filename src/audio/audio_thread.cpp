#include "audio/audio_thread.h"

#include <charconv>
#include <system_error>
#include <thread>

#include "audio/device_commands.h"
#include "audio/device_lookup.h"
#include "audio/input_callback.h"
#include "audio/output_callback.h"
#include "audio/output_callback_state.h"
#include "audio/stream_error_callbacks.h"
#include "audio/stream_format.h"
#include "shared/diagnostics.h"
#include "shared/fatal_error.h"
#include "session_capture/app_sessions.h"

namespace orvane {

using platform::audio::Device;
using platform::audio::Host;
using platform::audio::StreamPtr;

namespace {

// The block size the engine is prepared for.
constexpr std::int32_t kEngineBlockFramesHint = 1024;

std::string fixed_two_decimals(float value) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, written.ptr);
}

ReadyReport failure(std::string text) { return std::unexpected(std::move(text)); }

// Thread creation failing is no state the audio path can recover from.
template <typename... Args>
std::thread spawn_thread(Args&&... args) {
    try {
        return std::thread(std::forward<Args>(args)...);
    } catch (const std::system_error&) {
        fatal_error("failed to spawn thread");
    }
}

void print_output_ranges(const Device& device) {
    const auto ranges = device.supported_output_configs();
    if (!ranges) return;
    for (const auto& range : *ranges)
        print_diagnostic("[ORVANE] out cfg: ch=" + std::to_string(range.channels) + " sr=" +
                         std::to_string(range.min_rate) + "-" + std::to_string(range.max_rate) + " fmt=" +
                         std::string(platform::audio::sample_format_name(range.format)));
}

// Prepares the engine for the output rate and hands it the current parameters; engine lock
// first, the params lock inside it.
void prepare_engine(EngineHandle* engine_handle, SharedParams& params, std::uint32_t out_sr) {
    std::optional<EngineHandle::Access> access;
    if (engine_handle) access.emplace(engine_handle->lock());
    DspEngine* engine = access ? access->engine() : nullptr;
    if (engine) orvane_set_sample_rate(engine, static_cast<double>(out_sr), kEngineBlockFramesHint);
    std::lock_guard params_guard(params.mutex);
    const Params& p = params.params;
    print_diagnostic(std::string("[ORVANE] DSP init: bypass=") + (p.bypass ? "true" : "false") +
                     " expansion=" + fixed_two_decimals(p.expansion) + " clarity=" + fixed_two_decimals(p.clarity) +
                     " mode=" + std::to_string(p.mode));
    if (engine)
        orvane_set_params(engine, p.angle, p.distance, p.expansion, p.clarity, p.mode, p.bypass ? 1 : 0, p.head_size,
                          p.v_bass_on ? 1 : 0, p.v_bass_freq, p.v_bass_weight, p.mid_comp_on ? 1 : 0,
                          p.mid_comp_amount);
}

// A live input device's stream, built and not started; its callback owns the data channel's
// only sender.
std::expected<StreamPtr, std::string> build_mic_stream(const Device& device, std::uint32_t native,
                                                       Sender<AudioChunk> data_tx) {
    auto config = choose_input_config(device, native);
    if (!config) return std::unexpected(config.error());
    InputCallbackState state{std::move(data_tx), config->channels};
    return device.build_input_stream(
        *config, [state = std::move(state)](std::span<const float> block) mutable { on_input_data(state, block); },
        [](const std::string& message) { on_input_stream_error(message); });
}

// The running capture of an application: its thread, its stop sender and the audio thread's
// own sender of the data channel, all kept to the teardown.
struct LoopbackTap {
    std::thread thread;
    std::optional<Sender<Signal>> lb_stop_tx;
    std::optional<Sender<AudioChunk>> data_tx;

    // Lets the capture thread run on by itself after telling it to stop.
    void abandon() {
        if (thread.joinable()) thread.detach();
        lb_stop_tx.reset();
    }
};

// Starts the capture of `app_name` and waits for its report. On failure the capture thread is
// told to stop and left to end by itself.
std::expected<void, std::string> start_loopback_tap(LoopbackTap& tap, const std::string& app_name,
                                                    std::uint32_t out_sr, Sender<AudioChunk> data_tx,
                                                    const CaptureThreadBody& capture) {
    auto [lb_stop_tx, lb_stop_rx] = make_bounded_channel<Signal>(1);
    auto [lb_ready_tx, lb_ready_rx] = make_bounded_channel<ReadyReport>(1);
    const std::string shown_name = escape_control_characters(app_name);
    print_diagnostic("[ORVANE] audio thread: starting loopback tap for '" + shown_name + "' sr=" +
                     std::to_string(out_sr) + " old_tap=None");
    tap.lb_stop_tx.emplace(std::move(lb_stop_tx));
    tap.thread = spawn_thread(capture, app_name, Sender<AudioChunk>(data_tx), std::move(lb_stop_rx),
                              std::move(lb_ready_tx), out_sr);
    tap.data_tx.emplace(std::move(data_tx));

    // The ready receiver is gone before the capture is told to stop.
    const auto report = [rx = std::move(lb_ready_rx)]() mutable { return rx.recv_for(kLoopbackReadyWait); }();
    if (report && *report) {
        print_diagnostic("[ORVANE] audio thread: loopback tap ready for '" + shown_name + "'");
        return {};
    }
    tap.abandon();
    if (report) return std::unexpected(report->error());
    return std::unexpected("Loopback capture timed out");
}

// Everything the audio thread holds from the input side on.
struct RunningAudio {
    std::optional<StreamPtr> mic_stream;
    LoopbackTap tap;
    std::optional<StreamPtr> output_stream;

    // A failure after the input side was set up: no teardown lines.
    void release_after_failure() {
        output_stream.reset();
        mic_stream.reset();
        tap.abandon();
    }
};

std::expected<void, std::string> play_streams(RunningAudio& audio) {
    if (audio.mic_stream)
        if (auto started = (*audio.mic_stream)->play(); !started) return started;
    return (*audio.output_stream)->play();
}

// The fixed order of the end: output paused, input dropped, output dropped, capture stopped
// and joined, each step with its time since the stop.
void tear_down(RunningAudio& audio, std::uint64_t gen) {
    const ElapsedTime since_stop;
    const std::string gen_text = std::to_string(gen);
    print_diagnostic("[ORVANE] audio thread: stop_rx fired — tearing down gen=" + gen_text + "  t=0ms");
    if (auto paused = (*audio.output_stream)->pause())
        print_diagnostic("[ORVANE] audio thread: output_stream.pause() OK" + since_stop.suffix());
    else
        print_diagnostic("[ORVANE] audio thread: output_stream.pause() FAILED: " +
                         escape_control_characters(paused.error()) + since_stop.suffix());
    if (audio.mic_stream) {
        (void)(*audio.mic_stream)->pause();
        audio.mic_stream.reset();
    }
    print_diagnostic("[ORVANE] audio thread: mic_stream dropped" + since_stop.suffix());
    audio.output_stream.reset();
    print_diagnostic("[ORVANE] audio thread: output_stream dropped (gen=" + gen_text + ")" + since_stop.suffix());
    audio.tap.lb_stop_tx.reset();
    print_diagnostic("[ORVANE] audio thread: lb_stop_tx dropped" + since_stop.suffix());
    if (audio.tap.thread.joinable()) {
        print_diagnostic("[ORVANE] audio thread: joining loopback thread…" + since_stop.suffix());
        audio.tap.thread.join();
        print_diagnostic("[ORVANE] audio thread: loopback thread joined — tap fully torn down" + since_stop.suffix());
    }
    print_diagnostic("[ORVANE] audio thread: shutdown complete" + since_stop.suffix());
}

}  // namespace

void run_audio(AudioThreadInputs inputs, Host& host, const CaptureThreadBody& capture) {
    const auto report = [&](ReadyReport outcome) { (void)inputs.ready_tx.try_send(std::move(outcome)); };

    auto output_device = choose_output_device(host, inputs.output_name);
    if (!output_device) return report(failure(output_device.error()));
    const auto format = choose_output_config(**output_device);
    if (!format) return report(failure(format.error()));
    const std::string device_name = device_name_of(**output_device).value_or("unknown");
    const std::string shown_device_name = escape_control_characters(device_name);
    print_diagnostic("[ORVANE] audio thread: out_sr=" + std::to_string(format->out_sr) +
                     " (native=" + std::to_string(format->native) + ") device='" + shown_device_name + "'");
    print_output_ranges(**output_device);
    const auto abandoned = [&](const char* before) {
        // start_stream has stopped waiting for this start; what it would change now belongs
        // to a newer start.
        print_diagnostic(std::string("[ORVANE] audio thread: start abandoned before ") + before + " — releasing");
        report(failure("Audio startup timed out"));
    };
    if (!inputs.generation_claim->prepare(
            [&] { prepare_engine(inputs.engine.get(), *inputs.params, format->out_sr); }))
        return abandoned("its engine preparation");

    auto [data_tx, data_rx] = make_bounded_channel<AudioChunk>(audio_data_channel_capacity);
    RunningAudio audio;
    if (inputs.input_name && inputs.input_name->starts_with(kAppSourcePrefix)) {
        const std::string app_name = inputs.input_name->substr(kAppSourcePrefix.size());
        if (auto tapped = start_loopback_tap(audio.tap, app_name, format->out_sr, std::move(data_tx), capture); !tapped)
            return report(failure(tapped.error()));
    } else {
        auto input_device = choose_input_device(host, inputs.input_name);
        if (!input_device) return report(failure(input_device.error()));
        // Where a server has no real input, its default input is the monitor of its default
        // output: played into that output, the live input would come back to itself for ever.
        if (!inputs.input_name && (*input_device)->monitors(**output_device)) {
            print_diagnostic("[ORVANE] audio thread: the default input hears the output device itself — no live input");
        } else {
            auto mic = build_mic_stream(**input_device, format->native, std::move(data_tx));
            if (!mic) return report(failure(mic.error()));
            audio.mic_stream.emplace(std::move(*mic));
        }
    }

    std::shared_ptr<RingSlot> ring_slot;
    {
        std::lock_guard playback_guard(inputs.playback->mutex);
        ring_slot = inputs.playback->state.ring_slot;
    }

    const auto gen = inputs.generation_claim->draw();
    if (!gen) {
        abandoned("its generation");
        return audio.release_after_failure();
    }
    print_diagnostic("[ORVANE] audio thread: this stream's generation=" + std::to_string(*gen) + " out_device='" +
                     shown_device_name + "'");

    OutputCallbackSetup setup{.data_rx = std::move(data_rx),
                              .device_name = device_name,
                              .params_snapshot = {},
                              .playback = inputs.playback,
                              .ring_slot = std::move(ring_slot),
                              .params = inputs.params,
                              .engine = inputs.engine,
                              .stream_generation = *gen,
                              .out_sr = format->out_sr};
    {
        std::lock_guard params_guard(inputs.params->mutex);
        setup.params_snapshot = inputs.params->params;
    }
    auto output_state = make_output_callback_state(std::move(setup));
    auto output_stream = (*output_device)->build_output_stream(
        format->config,
        [state = std::move(output_state)](std::span<float> buffer) { on_output_data(*state, buffer); },
        [](const std::string& message) { on_output_stream_error(message); });
    if (!output_stream) {
        report(failure(output_stream.error()));
        return audio.release_after_failure();
    }
    audio.output_stream.emplace(std::move(*output_stream));
    if (auto started = play_streams(audio); !started) {
        report(failure(started.error()));
        return audio.release_after_failure();
    }
    report({});

    print_diagnostic("[ORVANE] audio thread: blocking on stop_rx (gen=" + std::to_string(*gen) + ")");
    (void)inputs.stop_rx.recv();
    tear_down(audio, *gen);
}

void audio_thread_main(AudioThreadInputs inputs, Host& host, const CaptureThreadBody& capture) {
    run_audio(std::move(inputs), host, capture);
    print_diagnostic("[ORVANE] audio thread: run_audio returned, thread exiting");
}

}  // namespace orvane
