// Added latency and CPU of the program's live path, against PulseAudio's own module-loopback
// in the same run. Run it through live_latency.sh, which starts the server it needs.
//
// A feeder plays a click once a second into "Feed Sink". The program (a process of its own,
// see program_under_test.h) runs its live path from that sink's monitor to "Ours Sink";
// module-loopback runs from the same monitor to "Peer Sink" (its default latency) and to
// "Peer20 Sink" (latency_msec=20). Watchers note when each click reaches each monitor; a
// path's latency is the time from a click's arrival at the feed monitor to its arrival at
// the path's own monitor, so the watchers' own latencies cancel.
//
// Usage: bench_live_latency LOG   (the program's diagnostic lines go to LOG)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "click_probe.h"
#include "platform/audio/pulse_host.h"
#include "program_under_test.h"

namespace {

using namespace orvane::bench;

constexpr double kColdStartAboveLoopbackMs = 50.0;  // the cold starts' median over loopback20's
constexpr double kSteadyLimitMs = 80.0;
constexpr double kAfterStallLimitMs = 100.0;
constexpr double kCpuLimitMsPerSecond = 10.0;
constexpr double kSteadySeconds = 10.0;
constexpr int kColdStarts = 5;

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool run_pactl(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>("pactl")};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);  // load-module prints the module's index
        if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// module-loopback from the feed monitor to the two peer sinks, at its default latency and at
// 20 ms.
bool load_peer_loopbacks() {
    return run_pactl({"load-module", "module-loopback", "source=feed.monitor", "sink=peer"}) &&
           run_pactl({"load-module", "module-loopback", "source=feed.monitor", "sink=peer20", "latency_msec=20"});
}

bool unload_peer_loopbacks() { return run_pactl({"unload-module", "module-loopback"}); }

struct Watchers {
    OnsetLog feed, ours, peer, peer20;
};

// One measured stretch: the three paths' median latencies over the clicks sent in it.
struct Figures {
    std::optional<double> ours, peer, peer20;
};

Figures measure(const Watchers& logs, double from, double to) {
    const auto feed = logs.feed.times();
    return {median_latency_ms(feed, logs.ours.times(), from, to), median_latency_ms(feed, logs.peer.times(), from, to),
            median_latency_ms(feed, logs.peer20.times(), from, to)};
}

std::string shown(const std::optional<double>& ms) {
    if (!ms) return "     none";  // no click came through
    char text[32];
    std::snprintf(text, sizeof text, "%6.1f ms", *ms);
    return text;
}

void print_row(const std::string& label, const Figures& figures) {
    std::printf("  %-30s %s  %s  %s\n", label.c_str(), shown(figures.ours).c_str(),
                shown(figures.peer).c_str(), shown(figures.peer20).c_str());
}

double cpu_seconds(ProgramUnderTest& program) { return std::stod("0" + program.command("cpu")); }

// The program's CPU per second of audio over `seconds` of running.
double cpu_ms_per_second(ProgramUnderTest& program, double seconds) {
    const double before = cpu_seconds(program);
    sleep_seconds(seconds);
    return (cpu_seconds(program) - before) * 1000.0 / seconds;
}

bool start(ProgramUnderTest& program) {
    const std::string answer = program.command("start");
    if (answer == "ok") return true;
    std::printf("start_stream failed: %s\n", answer.c_str());
    return false;
}

std::size_t count_lines_with(const std::string& path, const std::string& word) {
    std::ifstream in(path);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(word) != std::string::npos;
    return count;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// The median of `values` (a large value stands for a path that let no click through).
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return 1e9;
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The machine's idle and total CPU time so far, in clock ticks.
struct MachineTicks {
    double idle = 0;
    double total = 0;
};

MachineTicks machine_ticks() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    MachineTicks ticks;
    double value = 0;
    for (int field = 0; field < 8 && in >> value; ++field) {
        ticks.total += value;
        if (field == 3 || field == 4) ticks.idle += value;  // idle, iowait
    }
    return ticks;
}

// The machine's load over the last minute: figures taken under a heavy load are not the
// program's own.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one_minute;
    in >> one_minute;
    return one_minute.empty() ? "unknown" : one_minute;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--program") return serve_program_commands();
    if (argc > 1 && std::string(argv[1]) == "--bare") return serve_bare_streams();
    if (argc < 2) {
        std::printf("usage: bench_live_latency LOG (run it through live_latency.sh)\n");
        return 2;
    }
    const std::string log_path = argv[1];
    // Started before this process has any thread of its own.
    ProgramUnderTest program("/proc/self/exe", "--program", log_path);
    ProgramUnderTest bare("/proc/self/exe", "--bare", "/dev/null");

    auto host = orvane::platform::audio::make_pulse_host("ORVANE bench probe");
    Watchers logs;
    const auto feeder = play_clicks(*host, "Feed Sink");
    std::vector<orvane::platform::audio::StreamPtr> watchers;
    const auto watch_all = [&] {
        watchers.push_back(watch(*host, "Monitor of Feed Sink", logs.feed));
        watchers.push_back(watch(*host, "Monitor of Ours Sink", logs.ours));
        watchers.push_back(watch(*host, "Monitor of Peer Sink", logs.peer));
        watchers.push_back(watch(*host, "Monitor of Peer20 Sink", logs.peer20));
    };
    if (!load_peer_loopbacks()) return 1;
    watch_all();
    if (program.command("bypass 1") != "ok") return 1;

    std::printf("live path against module-loopback, 48 kHz, one click a second, bypass on, load %s on %u cores\n",
                load_average().c_str(), std::thread::hardware_concurrency());
    std::printf("  %-30s %9s  %9s  %9s\n", "added latency", "ORVANE", "loopback", "loopback20");
    std::vector<double> cold_ours, cold_loopback20;

    // Warm start: the stream restarted while the first one plays.
    if (!start(program)) return 1;
    sleep_seconds(3.0);
    if (!start(program)) return 1;
    const double warm_from = now_seconds() + 1.0;
    sleep_seconds(1.0 + kSteadySeconds);
    const Figures warm = measure(logs, warm_from, warm_from + kSteadySeconds);
    print_row("warm start, steady 1 to 11 s", warm);

    // The program's CPU, with the watchers and the peer loopbacks gone: their short fragments
    // would make the feed sink run in pieces of 5 ms and wake the program's input far more
    // often than a device does.
    watchers.clear();
    if (!unload_peer_loopbacks()) return 1;
    sleep_seconds(1.0);
    const MachineTicks before = machine_ticks();
    if (const std::string answer = bare.command("start"); answer != "ok") {
        std::printf("the bare client did not start: %s\n", answer.c_str());
        return 1;
    }
    sleep_seconds(1.0);
    const double bare_before = cpu_seconds(bare);
    const double cpu_bypass = cpu_ms_per_second(program, kSteadySeconds);
    const double cpu_bare = (cpu_seconds(bare) - bare_before) * 1000.0 / kSteadySeconds;
    bare.command("stop");
    if (program.command("bypass 0") != "ok") return 1;
    const double cpu_engine = cpu_ms_per_second(program, kSteadySeconds);
    const MachineTicks after = machine_ticks();
    const double idle_share = (after.idle - before.idle) / std::max(1.0, after.total - before.total);
    if (program.command("bypass 1") != "ok") return 1;
    if (!load_peer_loopbacks()) return 1;
    watch_all();

    for (int cold = 1; cold <= kColdStarts; ++cold) {
        program.command("stop");
        sleep_seconds(2.0);  // the sink idles
        if (!start(program)) return 1;
        const double from = now_seconds() + 3.0;
        sleep_seconds(6.0);
        const Figures row = measure(logs, from, from + 3.0);
        print_row("cold start " + std::to_string(cold) + ", 3 to 6 s", row);
        cold_ours.push_back(row.ours ? *row.ours : 1e9);
        cold_loopback20.push_back(row.peer20 ? *row.peer20 : 1e9);
    }

    if (!run_pactl({"suspend-sink", "ours", "1"})) return 1;
    sleep_seconds(0.3);
    if (!run_pactl({"suspend-sink", "ours", "0"})) return 1;
    const double stall_from = now_seconds() + 2.0;
    sleep_seconds(5.0);
    const Figures stall = measure(logs, stall_from, stall_from + 3.0);
    print_row("300 ms output stall, 2 to 5 s", stall);
    program.command("stop");

    std::printf("  program's own CPU, bypass on:            %6.2f ms per second of audio\n", cpu_bypass);
    std::printf("  program's own CPU, engine on (defaults): %6.2f ms per second of audio\n", cpu_engine);
    std::printf("  bare client of the same two streams:     %6.2f ms per second of audio, during the bypass phase\n",
                cpu_bare);
    std::printf("  machine idle during the CPU phases: %.0f %%\n", idle_share * 100.0);
    std::printf("  underrun lines: %zu, backlog cuts: %zu; load at the end %s\n",
                count_lines_with(log_path, "underrun"),
                count_lines_with(log_path, "backlog:"), load_average().c_str());

    const double cold = median_of(cold_ours);
    const double cold_loopback = median_of(cold_loopback20);
    std::printf("  cold starts' median: ORVANE %.1f ms, loopback20 %.1f ms (+%.1f ms)\n", cold, cold_loopback,
                cold - cold_loopback);
    const bool cold_within = cold <= cold_loopback + kColdStartAboveLoopbackMs;
    const bool steady_within = warm.ours && *warm.ours <= kSteadyLimitMs;
    const bool stall_within = stall.ours && *stall.ours <= kAfterStallLimitMs;
    const bool cpu_within = cpu_bypass <= kCpuLimitMsPerSecond && cpu_engine <= kCpuLimitMsPerSecond;
    std::printf("targets: cold start <= loopback20 + %.0f ms: %s; steady <= %.0f ms: %s; after a stall <= %.0f ms: %s; "
                "CPU <= %.0f ms/s: %s\n",
                kColdStartAboveLoopbackMs, verdict(cold_within), kSteadyLimitMs, verdict(steady_within),
                kAfterStallLimitMs, verdict(stall_within), kCpuLimitMsPerSecond, verdict(cpu_within));
    return cold_within && steady_within && stall_within && cpu_within ? 0 : 1;
}
