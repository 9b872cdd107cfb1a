/*
 * Runs the benchmark's own executable as a child process and talks to it over two pipes, one line
 * per command and one line per answer. The constructor forks and execs the child. command writes a
 * line and then blocks for the reply. The destructor closes the pipes so the child's read loop
 * ends, then reaps the child. In the child, serve_program_commands drives the program's live
 * stream, and serve_bare_streams opens the same pair of streams with callbacks that do nothing.
 */
#include "program_under_test.h"

#include <algorithm>
#include <ctime>
#include <expected>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "click_probe.h"
#include "lib/app/app_state.h"
#include "lib/app/stream_commands.h"
#include "platform/audio/pulse_host.h"

namespace orvane::bench {

ProgramUnderTest::ProgramUnderTest(const std::string& executable, const std::string& mode,
                                   const std::string& log_path) {
    int to_child[2];
    int from_child[2];
    // If a pipe cannot be made, to_ and from_ stay null, and command then returns empty.
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    // O_CLOEXEC keeps this descriptor from passing through exec. The child gets the log only
    // through the dup2 onto stderr.
    const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const char* argv[] = {executable.c_str(), mode.c_str(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        if (log_fd >= 0) dup2(log_fd, STDERR_FILENO);
        // The child must drop the write end of its stdin pipe, or it would never see end of input
        // once the parent closes to_.
        close(to_child[1]);
        close(from_child[0]);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    if (log_fd >= 0) close(log_fd);
    // The parent drops the child's ends so that fgets sees end of file when the child exits.
    close(to_child[0]);
    close(from_child[1]);
    to_ = fdopen(to_child[1], "w");
    from_ = fdopen(from_child[0], "r");
}

ProgramUnderTest::~ProgramUnderTest() {
    // Closing to_ first ends the child's getline loop, which lets the waitpid below return.
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

std::string ProgramUnderTest::command(const std::string& line) {
    if (!to_ || !from_) return {};
    std::fprintf(to_, "%s\n", line.c_str());
    std::fflush(to_);
    char answer[1024];
    // Answers longer than 1023 characters come back in pieces, and the rest would be read as the
    // next command's answer.
    if (!std::fgets(answer, sizeof answer, from_)) return {};
    std::string text(answer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

namespace {

// The CPU time of every thread of this process together.
double process_cpu_seconds() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
}

// The input stream asks for 1024-frame blocks, and the output stream takes the layer's default
// block and writes silence. If any step fails, the streams opened so far are destroyed with the
// local vector.
std::expected<std::vector<platform::audio::StreamPtr>, std::string> open_bare_streams(platform::audio::Host& host) {
    const auto source = find_device(host, "Monitor of Feed Sink");
    const auto sink = find_device(host, "Peer Sink");
    if (!source || !sink) return std::unexpected("no feed monitor or peer sink");
    std::vector<platform::audio::StreamPtr> streams;
    auto input = source->build_input_stream(
        platform::audio::StreamConfig{2, 48000, 1024}, [](std::span<const float>) {}, [](const std::string&) {});
    if (!input) return std::unexpected(input.error());
    streams.push_back(std::move(*input));
    auto output = sink->build_output_stream(
        platform::audio::StreamConfig{2, 48000, std::nullopt}, [](std::span<float> out) { std::ranges::fill(out, 0.0f); },
        [](const std::string&) {});
    if (!output) return std::unexpected(output.error());
    streams.push_back(std::move(*output));
    for (auto& stream : streams)
        if (auto played = stream->play(); !played) return std::unexpected(played.error());
    return streams;
}

}  // namespace

int serve_bare_streams() {
    const auto host = platform::audio::make_pulse_host("ORVANE bench bare client");
    std::vector<platform::audio::StreamPtr> streams;
    for (std::string line; std::getline(std::cin, line);) {
        std::string answer = "ok";
        if (line == "start") {
            // A second start replaces the streams; the old ones are destroyed by the assignment.
            if (auto opened = open_bare_streams(*host)) streams = std::move(*opened);
            else answer = opened.error();
        } else if (line == "stop") {
            streams.clear();
        } else if (line == "cpu") {
            answer = std::to_string(process_cpu_seconds());
        } else {
            answer = "unknown command";
        }
        // endl flushes the answer. stdout is a pipe here, and the parent blocks in fgets until the
        // line arrives.
        std::cout << answer << std::endl;
    }
    return 0;
}

int serve_program_commands() {
    AppState state;
    state.engine = make_engine_handle();
    state.params = std::make_shared<SharedParams>();
    state.playback = make_shared_playback();
    for (std::string line; std::getline(std::cin, line);) {
        std::string answer = "ok";
        if (line == "start") {
            if (auto started = start_stream(state, "Monitor of Feed Sink", "Ours Sink"); !started)
                answer = started.error();
        } else if (line == "stop") {
            stop_stream(state);
        } else if (line.starts_with("bypass ")) {
            // The params mutex is taken before the bypass flag is written.
            std::lock_guard guard(state.params->mutex);
            // Any line that starts with "bypass " and ends in '1' turns bypass on. Every other
            // such line, such as "bypass 0", turns it off.
            state.params->params.bypass = line.ends_with('1');
        } else if (line == "cpu") {
            answer = std::to_string(process_cpu_seconds());
        } else {
            answer = "unknown command";
        }
        std::cout << answer << std::endl;
    }
    // End of input stops any running stream before the process returns.
    stop_stream(state);
    return 0;
}

}  // namespace orvane::bench
