// A stand-in for an application that plays audio, and a test tone that lasts until it is ended.
//
//   tone_player [--name NAME] [--children N] [--freq HZ] [--right-freq HZ] [--amplitude A]
//               [--stagger MS] [--rate HZ]
//
// Plays a sine of HZ (440 unless given) and amplitude A (0.1 unless given) on both channels of
// the default sink, or on the left one only when --right-freq gives the right its own tone, (PULSE_SINK names another) until it is ended by a signal, in float32 stereo
// at the --rate given (48000 unless given). NAME becomes the
// stream's "application.name" (without it the client library's default, or PULSE_PROP, names
// the stream). With --children N the process plays nothing itself: it starts N copies of
// itself that each play, so that one program has a tree of playing processes; they end with it.
// Child i (from 0) plays (i + 1) times HZ, so that each child's sound can be told apart, and
// starts i times MS milliseconds after the first (0 unless given).
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

unsigned g_rate = 48000;
double g_amplitude = 0.1;
constexpr unsigned kFrames = 960;
constexpr double kPi = 3.14159265358979323846;

int play_tone(const char* application_name, double frequency, double right_frequency) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, g_rate, 2};
    const pa_buffer_attr attr{static_cast<uint32_t>(-1), 4 * kFrames * 8, static_cast<uint32_t>(-1),
                              static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, application_name, PA_STREAM_PLAYBACK, nullptr,
                                      "Tone", &spec, nullptr, &attr, &error);
    if (!stream) {
        std::fprintf(stderr, "tone_player: %s\n", pa_strerror(error));
        return 1;
    }
    std::vector<float> block(2 * kFrames);
    for (unsigned long frame = 0;; frame += kFrames) {
        for (unsigned i = 0; i < kFrames; ++i) {
            const double t = double(frame + i) / g_rate;
            block[2 * i] = static_cast<float>(g_amplitude * std::sin(2 * kPi * frequency * t));
            block[2 * i + 1] = static_cast<float>(g_amplitude * std::sin(2 * kPi * right_frequency * t));
        }
        if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "tone_player: %s\n", pa_strerror(error));
            pa_simple_free(stream);
            return 1;
        }
    }
}

volatile std::sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

int run_children(int count, const char* application_name, double frequency, double right_frequency,
                 int stagger_ms) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && stagger_ms > 0) usleep(static_cast<useconds_t>(stagger_ms) * 1000);
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() == 1) _exit(0);  // the parent ended before the line above
            _exit(play_tone(application_name, frequency * (i + 1), right_frequency * (i + 1)));
        }
        if (child > 0) children.push_back(child);
    }
    std::signal(SIGTERM, on_stop);
    std::signal(SIGINT, on_stop);
    while (!g_stop) pause();
    for (const pid_t child : children) kill(child, SIGTERM);
    for (const pid_t child : children) waitpid(child, nullptr, 0);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tone_player [--name NAME] [--children N] [--freq HZ] [--right-freq HZ] "
                 "[--amplitude A] [--stagger MS] [--rate HZ]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* application_name = nullptr;
    int children = 0;
    double frequency = 440.0;
    double right_frequency = 0.0;  // the left one's unless given
    int stagger_ms = 0;
    if (argc % 2 == 0) {
        return usage();
    }
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--name") == 0) {
            application_name = argv[i + 1];
        } else if (std::strcmp(argv[i], "--children") == 0) {
            children = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--freq") == 0) {
            frequency = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--right-freq") == 0) {
            right_frequency = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--amplitude") == 0) {
            g_amplitude = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--rate") == 0) {
            g_rate = static_cast<unsigned>(std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--stagger") == 0) {
            stagger_ms = std::atoi(argv[i + 1]);
        } else {
            return usage();
        }
    }
    if (right_frequency <= 0.0) right_frequency = frequency;
    return children > 0 ? run_children(children, application_name, frequency, right_frequency, stagger_ms)
                        : play_tone(application_name, frequency, right_frequency);
}
