#!/usr/bin/env python3
"""Frame rate, CPU and memory of the page's animated visualisation in the real program.

ORVANE runs under Xvfb, started by WebKitWebDriver, with a private PulseAudio server. Once the
visualisation has drawn its first frame and run for a few seconds:
1. For 10 s: the frames the page's animation loop ran (counted by a second animation-frame
   callback in the same page, which runs in the same display frames), and the CPU time of the
   web process and of the program, as a share of one core. The same count in the window
   layer's test host (the same window and web engine with a trivial page) gives the display's
   own frame rate, the ratio's peer. Goal: at least 50 frames per second on the 760 by 240
   canvas.
2. Memory over MINUTES minutes (default 10): the resident memory of the web process and the
   program every 15 s while the animation runs, and its growth: the lowest sample of the last
   third against the lowest of the first (the script engine's garbage collection makes the web
   process's memory swing between them). Goal: no growth. The frame rate of the whole
   stretch is printed too.

Usage: bench/app/wave_animation.py [BUILD_DIR] [--minutes MINUTES]   (default: build, 10)
"""
import argparse
import os
import time

from bench_window import (BENCH_SINKS, CLOCK_TICKS, DEFAULT_BUILD, PulseServer, harness, program_in,
                          rss_bytes, window_test_host_in)

MEASURE_SECONDS = 10.0
WARM_UP_SECONDS = 3.0
SAMPLE_SECONDS = 15.0
GOAL_FPS = 50
WEB_PROCESS = "WebKitWebProces"  # the command name, cut to 15 characters

FIRST_FRAME = "return performance.getEntriesByName('orvane-first-frame').length > 0"
CANVAS = "const c = document.getElementById('wave-canvas'); return c ? [c.width, c.height] : null;"
# Starts counting display frames; FRAMES_SO_FAR reads the count.
COUNT_FRAMES = """
window.__benchFrames = 0;
const tick = () => { window.__benchFrames++; requestAnimationFrame(tick); };
requestAnimationFrame(tick);
"""
FRAMES_SO_FAR = "return window.__benchFrames;"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


class Running:
    """A program in its window, with the process ids of its web process and of itself."""

    def __init__(self, window, program_name):
        self.window = window
        self.web = window.program_pids(WEB_PROCESS)[0]
        self.program = window.program_pids(program_name)[0]

    def frame_rate_and_cpu(self, seconds):
        self.window.execute(COUNT_FRAMES)
        frames_before = self.window.execute(FRAMES_SO_FAR)
        cpu_before = (cpu_seconds(self.web), cpu_seconds(self.program))
        started = time.monotonic()
        time.sleep(seconds)
        frames = self.window.execute(FRAMES_SO_FAR) - frames_before
        elapsed = time.monotonic() - started
        web, program = (cpu_seconds(pid) - before for pid, before in zip((self.web, self.program), cpu_before))
        return frames / elapsed, web / elapsed, program / elapsed

    def memory(self):
        return rss_bytes(self.web), rss_bytes(self.program)


def start(binary, pulse, program_name, ready_script):
    window = harness.Window(binary, env=pulse.env(base={}))
    window.start()
    window.wait_for(ready_script)
    time.sleep(WARM_UP_SECONDS)
    return Running(window, program_name)


def mib(n):
    return n / 2**20


def memory_stretch(running, minutes):
    samples = []
    frames_before = running.window.execute(FRAMES_SO_FAR)
    started = time.monotonic()
    end = started + minutes * 60
    while True:
        web, program = running.memory()
        samples.append((time.monotonic() - started, web, program))
        print(f"  {samples[-1][0]:6.0f} s: web process {mib(web):6.1f} MiB, program {mib(program):6.1f} MiB",
              flush=True)
        if time.monotonic() >= end:
            break
        time.sleep(min(SAMPLE_SECONDS, max(0.0, end - time.monotonic())))
    frames = running.window.execute(FRAMES_SO_FAR) - frames_before
    return samples, frames / (time.monotonic() - started)


def report_growth(name, samples):
    """The lowest memory of the stretch's first and last thirds (the script engine collects its
    garbage now and then, so single samples swing), and the highest of all."""
    third = max(1, len(samples) // 3)
    early = min(m for _, m in samples[:third])
    late = min(m for _, m in samples[-third:])
    peak = max(m for _, m in samples)
    print(f"{name}: lowest {mib(early):.1f} MiB in the first third, {mib(late):.1f} MiB in the last "
          f"({mib(late - early):+.1f} MiB over {samples[-1][0] / 60:.1f} minutes), highest {mib(peak):.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=DEFAULT_BUILD)
    parser.add_argument("--minutes", type=float, default=10.0)
    options = parser.parse_args()
    program = program_in(options.build)
    host = window_test_host_in(options.build)

    print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    with PulseServer(sinks=BENCH_SINKS) as pulse:
        peer = start(host, pulse, "orvane_window_t", "return document.readyState === 'complete'")
        try:
            peer_fps, _, _ = peer.frame_rate_and_cpu(MEASURE_SECONDS)
        finally:
            peer.window.stop()

        ours = start(program, pulse, "orvane", FIRST_FRAME)
        try:
            canvas = ours.window.execute(CANVAS)
            fps, web_cpu, program_cpu = ours.frame_rate_and_cpu(MEASURE_SECONDS)
            print(f"visualisation on a {canvas[0]} by {canvas[1]} canvas, over {MEASURE_SECONDS:.0f} s: "
                  f"{fps:.1f} frames per second; the display gives a trivial page {peer_fps:.1f} "
                  f"(ratio {fps / peer_fps:.2f})")
            print(f"CPU over those {MEASURE_SECONDS:.0f} s: web process {100 * web_cpu:.0f} % of a core "
                  f"({1000 * web_cpu / fps:.1f} ms a frame), program {100 * program_cpu:.0f} % of a core")
            print(f"goal: at least {GOAL_FPS} frames per second: {'met' if fps >= GOAL_FPS else 'NOT met'}")

            print(f"memory while the animation runs, over {options.minutes:g} minutes:")
            samples, stretch_fps = memory_stretch(ours, options.minutes)
            print(f"{stretch_fps:.1f} frames per second meanwhile")
            for column, name in ((1, "web process"), (2, "program")):
                report_growth(name, [(s[0], s[column]) for s in samples])
        finally:
            ours.window.stop()
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
