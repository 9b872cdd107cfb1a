"""What the benchmarks of the whole program share: the window tests' harness and private sound
server (tests/window/harness.py, tests/support/pulse_server.py), where a build keeps the programs
they start, and what /proc tells of a process.

    from bench_window import PulseServer, harness, program_in
"""
import os
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "window"))
sys.path.insert(0, os.path.join(TOP, "tests", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402

__all__ = ["BENCH_SINKS", "CLOCK_TICKS", "DEFAULT_BUILD", "PulseServer", "TOP", "harness", "program_in",
           "rss_bytes", "window_test_host_in"]

DEFAULT_BUILD = os.path.join(TOP, "build")
BENCH_SINKS = [("bench_out", "Bench Output")]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def program_in(build):
    """ORVANE in the build folder `build`."""
    return os.path.join(os.path.abspath(build), "src", "lib", "app", "orvane")


def window_test_host_in(build):
    """The window layer's test host (the same window and web engine with a trivial page)."""
    return os.path.join(os.path.abspath(build), "tests", "platform", "webview", "orvane_window_test_host")


def rss_bytes(pid):
    """The resident memory of the process, 0 once it has ended."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def descendants(pid):
    """The process and every process below it."""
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
