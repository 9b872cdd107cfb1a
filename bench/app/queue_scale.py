#!/usr/bin/env python3
"""What a long play queue costs the real program: queues of 1,000, 10,000 and 100,000 entries
(small files made with ffmpeg, hard-linked under as many names as the queue holds), the first
entry playing, the playlist panel open; each length in a program of its own, which builds its
queue from empty as a drop does, in parts.

ORVANE runs under Xvfb, started by WebKitWebDriver, on a private PulseAudio server with a null
sink. For each queue length, once the panel shows the queue and the track plays and the page has
drawn WARM_UP_FRAMES frames more, for MEASURE_SECONDS s, while the list is scrolled by
SCROLL_ROWS rows every second and nothing is added or removed:
- the field's frames per second and the slowest frame (the longest gap between two animation
  frames, counted by a requestAnimationFrame loop in the page, where the field draws too);
- the median and slowest answer of a command sent from the page every COMMAND_EVERY_MS ms
  (`get_platform`, which costs the program nothing: its answer time is the time the command
  waits behind the program's and the page's other work);
- the web process's resident memory (the highest of the samples taken every second, and the
  one at the start of the stretch);
- the CPU of the program and of its web process (ms of CPU a second, over the whole stretch);
- the output callback's misses of the playback lock, from the running count that the program
  prints every 100 callbacks once it has missed the lock (LOCK_MISS_LINE; --miss-line replaces
  it; without a named group "count" the matching lines are counted instead).

Targets at 100,000 entries: no lock miss, at least 50 frames per second and no frame above
100 ms, a median command answer of at most 50 ms, the web process at most 600 MB.

Usage: bench/app/queue_scale.py [BUILD_DIR] [--sizes 1000,10000,100000] [--miss-line REGEX]
"""
import argparse
import os
import re
import statistics
import subprocess
import tempfile
import time

from bench_window import BENCH_SINKS, CLOCK_TICKS, DEFAULT_BUILD, PulseServer, harness, program_in, rss_bytes

MEASURE_SECONDS = 30
WARM_UP_FRAMES = 300
SIZES = (1000, 10000, 100000)
SMALL_FILES = 10  # the queue's entries are hard links to these
TRACK_SECONDS = 600  # the playing file: longer than every stretch
ADD_PART = 2000  # paths per add_to_queue: the window takes at most 1 MiB a message
SCROLL_ROWS = 10
COMMAND_EVERY_MS = 250
DEADLINE = 600.0  # generous: building a long queue on a loaded machine takes its time
WEB_PROCESS = "WebKitWebProces"  # the command name, cut to 15 characters
LOCK_MISS_LINE = r"DIAG cb#\d+: pb_lock_fails=(?P<count>\d+)"

FPS_TARGET = 50
FRAME_TARGET_MS = 100
COMMAND_MEDIAN_TARGET_MS = 50
WEB_MEMORY_TARGET_MB = 600

READY = ("return performance.getEntriesByName('orvane-ready').length > 0 &&"
         " document.querySelectorAll('#output-select .custom-select-option').length > 0")
PANEL_OPEN = ("return window.innerWidth === 1060 &&"
              " document.getElementById('playlist-panel').classList.contains('visible');")
# The panel shows a queue of arguments[0] entries: its first row, and a box as tall as its rows.
ROWS_SHOWN = """
const list = document.getElementById('pl-queue-list');
const first = list.querySelector('.pl-queue-item .pl-qi-idx');
return first !== null && first.textContent === '01' && list.scrollHeight >= Math.min(arguments[0] * 34, 8000000);
"""
PLAYING_SHOWN = "return document.getElementById('pl-btn-play').textContent === '\\u23F8';"
# Counts frames, for the warm-up after the queue is built (the engine collects what the
# queue's building left behind).
COUNT_FRAMES = """
window.__warmUpFrames = 0;
const count = () => { window.__warmUpFrames++; requestAnimationFrame(count); };
requestAnimationFrame(count);
"""
# Starts the page-side counters: frames and their longest gap, a command's answer times, and a
# scroll of the list every second.
START_COUNTERS = """
const [scrollRows, commandEvery] = arguments;
const bench = window.__queueBench = { frames: 0, slowest: 0, answers: [], last: null, running: true };
const tick = (now) => {
  if (!bench.running) return;
  if (bench.last !== null) bench.slowest = Math.max(bench.slowest, now - bench.last);
  bench.last = now;
  bench.frames++;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
bench.started = performance.now();
const ask = () => {
  if (!bench.running) return;
  const sent = performance.now();
  window.__ORVANE__.invoke('get_platform').then(() => bench.answers.push(performance.now() - sent), () => {});
  setTimeout(ask, commandEvery);
};
ask();
const list = document.getElementById('pl-queue-list');
let down = true;
const scroll = () => {
  if (!bench.running) return;
  if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) down = false;
  if (list.scrollTop <= 0) down = true;
  list.scrollTop += (down ? 1 : -1) * scrollRows * 34;
  setTimeout(scroll, 1000);
};
setTimeout(scroll, 1000);
"""
STOP_COUNTERS = """
const bench = window.__queueBench;
bench.running = false;
return { frames: bench.frames, seconds: (performance.now() - bench.started) / 1000, slowest: bench.slowest,
         answers: bench.answers };
"""


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0
    return int(fields[11]) + int(fields[12])


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True, timeout=300)


def make_files(folder, longest):
    """The playing track, and `longest` hard links to SMALL_FILES small files."""
    track = os.path.join(folder, "playing.flac")
    ffmpeg("-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={TRACK_SECONDS}", "-ac", "2", track)
    small = []
    for n in range(SMALL_FILES):
        path = os.path.join(folder, f"small {n}.wav")
        ffmpeg("-f", "lavfi", "-i", f"sine=frequency={300 + 50 * n}:sample_rate=44100:duration=2", "-ac", "2", path)
        small.append(path)
    links = os.path.join(folder, "library")
    os.makedirs(links)
    entries = []
    for n in range(longest - 1):
        path = os.path.join(links, f"Artist {n % 97:02d} - Track {n:06d}.wav")
        os.link(small[n % SMALL_FILES], path)
        entries.append(path)
    return track, entries


def invoke(window, command, args=None):
    value, error = window.invoke(command, args)
    if error is not None:
        raise harness.WindowError(f"{command} failed: {error}")
    return value


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise harness.WindowError("timed out waiting for " + what)
        time.sleep(0.2)


def build_queue(window, paths):
    invoke(window, "clear_queue")
    for start in range(0, len(paths), ADD_PART):
        invoke(window, "add_to_queue", {"paths": paths[start:start + ADD_PART]})


def lock_misses(before, during, pattern):
    """Misses reported in `during`: its last running count less the last one in `before` (the
    program's output up to the stretch), or the number of matching lines."""
    def matches(text):
        return [m for m in (pattern.search(line) for line in text.splitlines()) if m]
    if "count" not in pattern.groupindex:
        return len(matches(during))
    def last_count(text):
        counts = [int(m.group("count")) for m in matches(text) if m.group("count") is not None]
        return counts[-1] if counts else None
    baseline = last_count(before) or 0
    latest = last_count(during)
    return 0 if latest is None else latest - baseline


def measure(window, program, web, size, pattern):
    log_before = len(window.stderr())
    window.execute(START_COUNTERS, SCROLL_ROWS, COMMAND_EVERY_MS)
    before = {"program": cpu_ticks(program), "web": cpu_ticks(web)}
    started = time.monotonic()
    web_rss_at_start = web_rss = rss_bytes(web)
    for second in range(MEASURE_SECONDS):
        time.sleep(max(0.0, started + second + 1 - time.monotonic()))
        web_rss = max(web_rss, rss_bytes(web))
    elapsed = time.monotonic() - started
    page = window.execute(STOP_COUNTERS)
    cpu = {name: 1000 * (cpu_ticks(pid) - before[name]) / CLOCK_TICKS / elapsed
           for name, pid in (("program", program), ("web", web))}
    answers = page["answers"] or [float("inf")]
    return {
        "size": size,
        "fps": page["frames"] / page["seconds"],
        "slowest_frame": page["slowest"],
        "command_median": statistics.median(answers),
        "command_slowest": max(answers),
        "commands": len(page["answers"]),
        "web_mb": web_rss / 1e6,
        "web_mb_at_start": web_rss_at_start / 1e6,
        "program_cpu": cpu["program"],
        "web_cpu": cpu["web"],
        "misses": lock_misses(window.stderr()[:log_before], window.stderr()[log_before:], pattern),
    }


def report(r):
    print(f"{r['size']:>7} entries: {r['fps']:.1f} frames per second, slowest frame {r['slowest_frame']:.0f} ms; "
          f"command answers: median {r['command_median']:.1f} ms, slowest {r['command_slowest']:.0f} ms "
          f"({r['commands']} commands); web process {r['web_mb']:.0f} MB "
          f"({r['web_mb_at_start']:.0f} MB at the start); CPU: program {r['program_cpu']:.0f} ms/s, "
          f"web process {r['web_cpu']:.0f} ms/s; playback lock misses {r['misses']}", flush=True)


def verdict(what, value, target, unit, at_most=True):
    met = value <= target if at_most else value >= target
    print(f"  {what}: {value:.1f} {unit} (target {'<=' if at_most else '>='} {target}): "
          f"{'met' if met else 'NOT met'}")
    return met


def run_with_queue(build, pulse, paths, pattern):
    """Measures a program of its own with the queue `paths`, so that one length's leftovers in
    the engine's heap do not count against the next; answers the figures, and whether the
    program wrote any line that `pattern` matches."""
    window = harness.Window(program_in(build), env=pulse.env(), timeout=DEADLINE)
    window.start()
    try:
        window.wait_for(READY, DEADLINE)
        program = window.program_pids("orvane")[0]
        web = window.program_pids(WEB_PROCESS)[0]
        window.execute("document.getElementById('pl-toggle-btn').click();")
        window.wait_for(PANEL_OPEN, DEADLINE)
        build_queue(window, paths)
        invoke(window, "play_track_at", {"index": 0})
        # Read from the page: a status asked for from here would carry the whole queue.
        window.wait_for(PLAYING_SHOWN, DEADLINE)
        window.wait_for(ROWS_SHOWN.replace("arguments[0]", str(len(paths))), DEADLINE)
        window.execute(COUNT_FRAMES)
        window.wait_for(f"return window.__warmUpFrames >= {WARM_UP_FRAMES};", DEADLINE)
        result = measure(window, program, web, len(paths), pattern)
        return result, any(pattern.search(line) for line in window.stderr().splitlines())
    finally:
        window.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=DEFAULT_BUILD)
    parser.add_argument("--sizes", default=",".join(map(str, SIZES)))
    parser.add_argument("--miss-line", default=LOCK_MISS_LINE, help="a regular expression; see above")
    options = parser.parse_args()
    sizes = [int(n) for n in options.sizes.split(",")]
    pattern = re.compile(options.miss_line)

    print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores; "
          f"lock misses counted from lines matching {pattern.pattern!r}", flush=True)
    results = []
    reported = False
    with tempfile.TemporaryDirectory(prefix="orvane-queue-scale-") as folder, \
            PulseServer(sinks=BENCH_SINKS) as pulse:
        pulse.add_null_source("silence", "Silence")
        pulse.pactl("set-default-source", "silence")
        track, entries = make_files(folder, max(sizes))
        for size in sizes:
            result, seen = run_with_queue(options.build, pulse, [track] + entries[:size - 1], pattern)
            results.append(result)
            reported = reported or seen
            report(result)
    if not reported:
        print("note: no line of the program's standard error matched: the output callback never missed "
              "the playback lock in any run")

    last = results[-1]
    print(f"targets at {last['size']} entries:")
    met = [verdict("playback lock misses", last["misses"], 0, "misses"),
           verdict("field frames", last["fps"], FPS_TARGET, "frames per second", at_most=False),
           verdict("slowest frame", last["slowest_frame"], FRAME_TARGET_MS, "ms"),
           verdict("median command answer", last["command_median"], COMMAND_MEDIAN_TARGET_MS, "ms"),
           verdict("web process memory", last["web_mb"], WEB_MEMORY_TARGET_MB, "MB")]
    print(f"all targets {'met' if all(met) else 'NOT met'}")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
