#pragma once

// The program's live path in a process of its own, driven over a pipe, so that the CPU time
// it reports is that of the program's own threads alone (its audio thread and its sound
// server connection), never the benchmark's probes.

#include <cstdio>
#include <string>

#include <sys/types.h>

namespace orvane::bench {

class ProgramUnderTest {
public:
    // Runs `executable` with `mode` ("--program" or "--bare"); its diagnostic lines go to
    // `log_path`.
    ProgramUnderTest(const std::string& executable, const std::string& mode, const std::string& log_path);
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    // One command line out, its one answer line back (empty when the process has gone).
    std::string command(const std::string& line);

private:
    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

// The other process's side. Commands, one a line, each answered with one line:
//   "start"     start_stream from "Monitor of Feed Sink" to "Ours Sink": "ok" or the error
//   "stop"      stop_stream: "ok"
//   "bypass N"  the bypass parameter, 0 or 1: "ok"
//   "cpu"       the CPU seconds this process has used so far
// It returns at the end of its input.
int serve_program_commands();

// The floor beneath the program's CPU: the same two streams (1,024-frame blocks from "Monitor
// of Feed Sink", the layer's default blocks to "Peer Sink") with callbacks that do nothing,
// so what it costs is the sound server's wake-ups alone. Commands "start", "stop" and "cpu" as
// above.
int serve_bare_streams();

}  // namespace orvane::bench
