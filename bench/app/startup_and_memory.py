#!/usr/bin/env python3
"""Start to page-ready and memory of the whole program.

1. ORVANE as a user starts it (no WebDriver), each start under its own Xvfb display, folders
   and private PulseAudio server: the time from starting the process to the program's line
   "[ORVANE] start_stream called" (the page's script has set up its regions, started the
   visualisation and sent its first stream start, the step before it asks for the
   parameters), and the RSS summed over the program and its web and network processes two
   seconds later.
2. Started by WebKitWebDriver, from the process's start (/proc) to the page's marks: the end of
   DOMContentLoaded, "orvane-ready" (the end of start-up: the controls show the parameters the
   program restored) and "orvane-first-frame" (the visualisation's first picture). Page-ready
   is the later of the two marks; the goal is page-ready within 1.2 s. The peer is the window
   layer's own test host (the same window and web engine with a trivial page) to the end of its
   DOMContentLoaded: page-ready minus that is what ORVANE's page and start-up add.
With --baseline PROGRAM another build of ORVANE (an older page, say) is measured the same way.

Usage: bench/app/startup_and_memory.py [BUILD_DIR] [--baseline PROGRAM]   (default: build)
"""
import argparse
import json
import os
import select
import signal
import statistics
import subprocess
import time

from bench_window import (BENCH_SINKS, CLOCK_TICKS, DEFAULT_BUILD, PulseServer, descendants, harness, program_in,
                          rss_bytes, window_test_host_in)

STARTS = 5
GOAL_SECONDS = 1.2
SCRIPT_LINE = b"[ORVANE] start_stream called"

DOM_READY = r"""
const nav = performance.getEntriesByType('navigation')[0];
return nav && nav.domContentLoadedEventEnd > 0 && performance.timeOrigin + nav.domContentLoadedEventEnd;
"""
MARK_WAIT_SECONDS = 20.0


def mark_script(name):
    """The epoch time in ms of the page's performance mark `name`, or null while there is none."""
    return (f"const mark = performance.getEntriesByName({json.dumps(name)})[0];"
            "return mark ? performance.timeOrigin + mark.startTime : null;")

PAGE_MARKS = ("orvane-ready", "orvane-first-frame")




def process_start_epoch(pid):
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime "))
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return boot + int(fields[19]) / CLOCK_TICKS


def wait_for_line(proc, line, timeout=30.0):
    deadline = time.monotonic() + timeout
    seen = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stderr], [], [], 0.05)
        if ready:
            chunk = os.read(proc.stderr.fileno(), 65536)
            if not chunk:
                break
            seen += chunk
            if line in seen:
                return time.monotonic()
    raise RuntimeError("the program never wrote " + line.decode() + ":\n" + seen.decode(errors="replace"))


def direct_start(program):
    folders = harness.Folders()
    display = harness.Display().start()
    try:
        with PulseServer(sinks=BENCH_SINKS) as pulse:
            env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND_", "DBUS_SESSION"))}
            env.update(folders.env())
            env.update(pulse.env(base={}))
            env.update({"DISPLAY": display.name, "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory"})
            started = time.monotonic()
            proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, start_new_session=True)
            try:
                ready = wait_for_line(proc, SCRIPT_LINE)
                time.sleep(2.0)
                memory = sum(rss_bytes(pid) for pid in descendants(proc.pid))
            finally:
                os.killpg(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
            return ready - started, memory
    finally:
        display.stop()
        folders.remove()


def driven_start(binary, marks=()):
    """Seconds from the process's start to the end of DOMContentLoaded and to each of `marks`
    (None for a mark that did not come within 20 s)."""
    with PulseServer(sinks=BENCH_SINKS) as pulse:
        with harness.Window(binary, env=pulse.env(base={})) as window:
            begun = process_start_epoch(window.program_pids()[0])
            times = [window.wait_for(DOM_READY) / 1000.0 - begun]
            for name in marks:
                try:
                    times.append(window.wait_for(mark_script(name), MARK_WAIT_SECONDS) / 1000.0 - begun)
                except harness.WindowError:
                    times.append(None)
            return times


def median_of(runs, column):
    values = [r[column] for r in runs if r[column] is not None]
    return statistics.median(values) if values else None


def report_program(name, program):
    runs = [direct_start(program) for _ in range(STARTS)]
    script = statistics.median(r[0] for r in runs)
    memory = statistics.median(r[1] for r in runs)
    print(f"{name}: start to the page's first stream start {script:.3f} s (best {min(r[0] for r in runs):.3f} s), "
          f"RSS of program, web and network processes {memory / 2**20:.1f} MiB (median of {STARTS})")
    driven = [driven_start(program, PAGE_MARKS)]
    marks = PAGE_MARKS if driven[0][1:] != [None, None] else ()  # an older page sets none
    driven += [driven_start(program, marks) + [None] * (len(PAGE_MARKS) - len(marks)) for _ in range(STARTS - 1)]
    dom, ready, frame = (median_of(driven, i) for i in range(3))
    if ready is None or frame is None:
        print(f"{name} under WebDriver: start to DOMContentLoaded {dom:.3f} s; the page sets no ready marks")
        return dom
    page_ready = statistics.median(max(r[1], r[2]) for r in driven if None not in r)
    print(f"{name} under WebDriver: start to DOMContentLoaded {dom:.3f} s, controls restored {ready:.3f} s, "
          f"first visualisation frame {frame:.3f} s: page-ready {page_ready:.3f} s (median of {STARTS})")
    print(f"goal: page-ready within {GOAL_SECONDS} s: {'met' if page_ready <= GOAL_SECONDS else 'NOT met'}")
    return page_ready


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=DEFAULT_BUILD)
    parser.add_argument("--baseline", help="another ORVANE program to measure the same way")
    options = parser.parse_args()
    program = program_in(options.build)
    host = window_test_host_in(options.build)

    print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores "
          "(the web engine's own start dominates and slows down with the load)")
    page_ready = report_program("ORVANE", program)
    if options.baseline:
        report_program("baseline " + options.baseline, os.path.abspath(options.baseline))
    peer = statistics.median(driven_start(host)[0] for _ in range(STARTS))
    print(f"window test host under WebDriver, start to DOMContentLoaded: {peer:.3f} s; ORVANE's page-ready "
          f"{page_ready:.3f} s is {page_ready - peer:+.3f} s on it (ratio {page_ready / peer:.2f}x)")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
