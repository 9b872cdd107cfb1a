#!/usr/bin/env python3
"""Start to page-ready and memory of the whole program.

1. ORVANE as a user starts it (no WebDriver), each start under its own Xvfb display, folders
   and private PulseAudio server: the time from starting the process to the page's
   "[JS] page ready" line (the page has run its script and shows the parameters it asked
   for), and the RSS summed over the program and its web and network processes two seconds
   later. The goal is page-ready within 1.2 s.
2. Against a peer: ORVANE and the window layer's own test host (the same window and web engine
   with a trivial page) both started by WebKitWebDriver, from the process's start (/proc) to
   the end of the page's DOMContentLoaded; printed as a ratio.

Usage: bench/app/startup_and_memory.py [BUILD_DIR]   (default: build)
"""
import os
import select
import signal
import statistics
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "window"))
sys.path.insert(0, os.path.join(TOP, "tests", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402

STARTS = 5
GOAL_SECONDS = 1.2
READY_LINE = b"[JS] page ready"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

DOM_READY = r"""
const nav = performance.getEntriesByType('navigation')[0];
return nav && nav.domContentLoadedEventEnd > 0 && performance.timeOrigin + nav.domContentLoadedEventEnd;
"""


def descendants(pid):
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        try:
            for task in os.listdir(f"/proc/{current}/task"):
                with open(f"/proc/{current}/task/{task}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return found


def rss_bytes(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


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
        with PulseServer(sinks=[("bench_out", "Bench Output")]) as pulse:
            env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WAYLAND_", "DBUS_SESSION"))}
            env.update(folders.env())
            env.update(pulse.env(base={}))
            env.update({"DISPLAY": display.name, "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory"})
            started = time.monotonic()
            proc = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, start_new_session=True)
            try:
                ready = wait_for_line(proc, READY_LINE)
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


def driven_start(binary):
    with PulseServer(sinks=[("bench_out", "Bench Output")]) as pulse:
        with harness.Window(binary, env=pulse.env(base={})) as window:
            dom_ready = window.wait_for(DOM_READY)
            program = window.program_pids()[0]
            return dom_ready / 1000.0 - process_start_epoch(program)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build"))
    program = os.path.join(build, "src", "lib", "app", "orvane")
    host = os.path.join(build, "tests", "platform", "webview", "orvane_window_test_host")

    print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores "
          "(the web engine's own start dominates and slows down with the load)")
    runs = [direct_start(program) for _ in range(STARTS)]
    ready = statistics.median(r[0] for r in runs)
    memory = statistics.median(r[1] for r in runs)
    print(f"ORVANE start to page-ready {ready:.3f} s (best {min(r[0] for r in runs):.3f} s), "
          f"RSS of program, web and network processes {memory / 2**20:.1f} MiB (median of {STARTS})")
    print(f"goal: page-ready within {GOAL_SECONDS} s: {'met' if ready <= GOAL_SECONDS else 'NOT met'}")

    ours = statistics.median(driven_start(program) for _ in range(STARTS))
    peer = statistics.median(driven_start(host) for _ in range(STARTS))
    print(f"under WebDriver, start to DOMContentLoaded: ORVANE {ours:.3f} s, window test host {peer:.3f} s, "
          f"ratio {ours / peer:.2f}x")


if __name__ == "__main__":
    main()
