/*
 * Moves raw float32 samples between test code and the PulseAudio command-line tools. Files are
 * written and read as the machine's float bytes, pacat plays a file into a sink, and parec records
 * a sink's monitor into a file. Both tools get an argument list from raw_f32_args and run as a
 * ChildProcess with their output discarded. SinkRecorder rereads its whole file on each look, so
 * samples() and wait_until see whatever parec has written so far.
 */
#include "pulse_tools.h"

#include <fstream>
#include <thread>
#include <utility>

namespace orvane::test {

// Writes the samples' bytes as they lie in memory, with no header; a failed open writes nothing
// and reports nothing.
void write_f32_file(const std::string& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

std::vector<float> read_f32_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    // Opened at the end, tellg gives the file size; a partial last float is dropped by the
    // division, e.g. 10 bytes give 2 samples.
    const auto bytes = static_cast<std::size_t>(in.tellg());
    std::vector<float> samples(bytes / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

namespace {

// --raw makes the tools read or write bare samples with no header, in exactly the format, channel
// count and rate given here.
std::vector<std::string> raw_f32_args(const char* tool, const std::string& device, const std::string& path,
                                      unsigned channels, unsigned rate, unsigned latency_ms) {
    return {tool,
            "--device=" + device,
            "--format=float32le",
            "--channels=" + std::to_string(channels),
            "--rate=" + std::to_string(rate),
            "--raw",
            "--latency-msec=" + std::to_string(latency_ms),
            path};
}

// The tools' own lines (pacat says goodbye when it is ended) would only clutter a test's output.
const ChildProcess::Options quiet{.environment = {}, .log_path = "/dev/null"};

}  // namespace

ChildProcess play_f32_file(const std::string& sink, const std::string& path, unsigned channels, unsigned rate) {
    return ChildProcess(raw_f32_args("pacat", sink, path, channels, rate, 100), quiet);
}

SinkRecorder::SinkRecorder(const std::string& sink, std::string path, unsigned channels, unsigned rate)
    : path_(std::move(path)), recorder_(raw_f32_args("parec", sink + ".monitor", path_, channels, rate, 10), quiet) {}

bool SinkRecorder::wait_until(const std::function<bool(const std::vector<float>&)>& enough,
                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The check comes before the deadline test, so at least one look is taken even with a zero
        // timeout; later looks follow every 50 ms.
        if (enough(samples())) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<float> SinkRecorder::stop() {
    // parec is stopped before reading, so the file no longer grows while it is read.
    recorder_.stop();
    return samples();
}

}  // namespace orvane::test
