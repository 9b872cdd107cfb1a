#!/usr/bin/env python3
"""What ORVANE's open window costs: CPU of the program and of every process it spawned (its web
and network processes), over 10 s, in four states of one run.

ORVANE runs under Xvfb, started by WebKitWebDriver, on a private PulseAudio server with a null
sink and a silent default input, so the live input runs but carries nothing. Each state is
measured once the page shows it (a condition the page reports, never a fixed wait) and the
field has drawn WARM_UP_FRAMES frames in it (while it is shown):
1. idle: the default page;
2. help: the help overlay open;
   hidden: the window unmapped (as a minimised window is), once the page reports itself hidden:
   nothing of the page should keep running then;
3. floor: the same window and program with the page replaced by an empty one (the program's
   own "not found" answer for an address of its origin that holds no asset), the stream still
   running: what the page adds is the rest;
   canvas floor: that empty page showing only a canvas of the field's size whose every pixel
   changes at every frame (one fill a frame): what the engine costs to show any page that
   redraws the field at every frame, however cheaply it draws. The page is then loaded again;
4. playing: a file made with ffmpeg playing, the playlist panel open (the window 1060 px wide).
For each: CPU time per second (ms/s) of the whole process tree, of the program, of the
program's main thread and of each web process, read from /proc every second for
MEASURE_SECONDS s (mean, lowest and highest second), and the frames per second that a
requestAnimationFrame loop counts in the page (the field's frames run in the same frames).

Targets: idle at most 150 ms/s in all (100 is the aim) with the field at no fewer than 55
frames per second, playing at most 200 ms/s, the program's main thread at most 25 ms/s in
every state.

Usage: bench/app/window_cost.py [BUILD_DIR] [--env NAME=VALUE ...]   (default: build)
  --env sets a variable for the program (WEBKIT_DISABLE_COMPOSITING_MODE=1, say) to compare.
"""
import argparse
import os
import subprocess
import tempfile
import time

from bench_window import BENCH_SINKS, CLOCK_TICKS, DEFAULT_BUILD, PulseServer, descendants, harness, program_in

MEASURE_SECONDS = 10
WARM_UP_FRAMES = 60
DEADLINE = 60.0
TRACK_SECONDS = 300  # longer than the run: the file plays throughout its state
PANEL_WIDTH = 1060
WINDOW_TITLE = "ORVANE_DESKTOP"

IDLE_TARGET_MS = 150
IDLE_AIM_MS = 100
PLAYING_TARGET_MS = 200
MAIN_THREAD_TARGET_MS = 25
FPS_TARGET = 55

READY = ("return performance.getEntriesByName('orvane-ready').length > 0 &&"
         " performance.getEntriesByName('orvane-first-frame').length > 0")
DEVICES_LISTED = "return document.querySelectorAll('#output-select .custom-select-option').length > 0"
STREAM_LINE = "[ORVANE] start_audio_thread — stream"
SOFTWARE_LINE = "[ORVANE] OpenGL draws in software here"
# Counts display frames from now on; FRAMES reads the count.
COUNT_FRAMES = """
window.__benchFrames = 0;
if (!window.__benchCounting) {
  window.__benchCounting = true;
  const tick = () => { window.__benchFrames++; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
}
"""
FRAMES = "return window.__benchFrames || 0;"
CLICK = "document.getElementById(arguments[0]).click();"
EMPTY_PAGE = "location.href = '/window-cost-empty-page';"
EMPTY_SHOWN = "return location.pathname === '/window-cost-empty-page' && document.readyState === 'complete';"
PAGE_AGAIN = "location.href = '/index.html';"
# A canvas of the field's size on the empty page, filled with another colour at every frame.
CANVAS_EVERY_FRAME = """
const canvas = document.createElement('canvas');
const section = arguments[0];
canvas.width = section.width;
canvas.height = section.height;
document.body.appendChild(canvas);
const ctx = canvas.getContext('2d');
let frame = 0;
const draw = () => {
  frame = (frame + 1) % 64;
  ctx.fillStyle = `rgb(${frame},14,10)`;
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  requestAnimationFrame(draw);
};
requestAnimationFrame(draw);
"""
FIELD_SIZE = "const c = document.getElementById('wave-canvas'); return {width: c.width, height: c.height};"


def ticks(path):
    """utime + stime of /proc/.../stat, in clock ticks; None once the process has gone."""
    try:
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12])


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"




class Tree:
    """CPU counters of the program, its main thread and every process it spawned."""

    def __init__(self, program):
        self.program = program

    def sample(self):
        """{name: ticks}: "all", "program", "main thread", and each child by command name."""
        counters = {"all": 0, "program": ticks(f"/proc/{self.program}/stat") or 0,
                    "main thread": ticks(f"/proc/{self.program}/task/{self.program}/stat") or 0}
        for pid in descendants(self.program):
            value = ticks(f"/proc/{pid}/stat")
            if value is None:
                continue
            counters["all"] += value
            if pid != self.program:
                name = comm(pid)
                counters[name] = counters.get(name, 0) + value
        return counters


def measure(window, tree):
    """{name: [ms/s for each second]} and the frames per second over the whole stretch."""
    window.execute(COUNT_FRAMES)
    seconds = {}
    before = tree.sample()
    frames_before = window.execute(FRAMES)
    started = last = time.monotonic()
    for _ in range(MEASURE_SECONDS):
        time.sleep(max(0.0, last + 1.0 - time.monotonic()))
        now_sample, now = tree.sample(), time.monotonic()
        for name, value in now_sample.items():
            seconds.setdefault(name, []).append(
                1000 * (value - before.get(name, 0)) / CLOCK_TICKS / (now - last))
        before, last = now_sample, now
    fps = (window.execute(FRAMES) - frames_before) / (last - started)
    return seconds, fps


def warmed_up(window):
    window.execute(COUNT_FRAMES)
    window.wait_for(f"return (window.__benchFrames || 0) >= {WARM_UP_FRAMES};", DEADLINE)


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > deadline:
            raise harness.WindowError("timed out waiting for " + what)
        time.sleep(0.05)


def make_track(folder):
    path = os.path.join(folder, "window-cost.flac")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency=440:sample_rate=48000:duration={TRACK_SECONDS}", "-ac", "2", path],
                   check=True, timeout=120)
    return path


def invoke(window, command, args=None):
    value, error = window.invoke(command, args)
    if error is not None:
        raise harness.WindowError(f"{command} failed: {error}")
    return value


def open_help(window):
    window.execute(CLICK, "help-btn")
    window.wait_for("return document.getElementById('help-overlay').classList.contains('visible');", DEADLINE)


def close_help(window):
    window.execute(CLICK, "help-close-x")
    window.wait_for("return !document.getElementById('help-overlay').classList.contains('visible');", DEADLINE)


def play_with_panel(window, track):
    invoke(window, "add_to_queue", {"paths": [track]})
    window.execute(CLICK, "pl-toggle-btn")
    window.wait_for(f"return window.innerWidth === {PANEL_WIDTH} &&"
                    " document.getElementById('playlist-panel').classList.contains('visible');", DEADLINE)
    window.execute(CLICK, "pl-btn-play")
    wait_until(lambda: (invoke(window, "get_playback_info") or {}).get("is_playing") is True, "the track to play")


def stop_playing(window):
    invoke(window, "stop_playback")
    wait_until(lambda: (invoke(window, "get_playback_info") or {}).get("is_playing") is False, "the track to stop")


def hide_window(window, unmapped):
    """Unmaps the window; `unmapped` keeps its X id (an unmapped window is not found again)."""
    unmapped.append(window.x_window_id(WINDOW_TITLE))
    window.x("xdotool", "windowunmap", unmapped[-1])
    window.wait_for("return document.hidden === true;", DEADLINE)


def show_window(window, unmapped):
    window.x("xdotool", "windowmap", unmapped.pop())
    window.wait_for("return document.hidden === false;", DEADLINE)


def show_empty_page(window):
    window.execute(EMPTY_PAGE)
    window.wait_for(EMPTY_SHOWN, DEADLINE)


def show_canvas_on_empty_page(window, field_size):
    show_empty_page(window)
    window.execute(CANVAS_EVERY_FRAME, field_size)


def page_started(window):
    window.wait_for(READY, DEADLINE)
    window.wait_for(DEVICES_LISTED, DEADLINE)


def show_page_again(window):
    window.execute(PAGE_AGAIN)
    window.wait_for("return location.pathname === '/index.html';", DEADLINE)
    page_started(window)


def report(state, seconds, fps):
    # On a loaded machine the frame rate falls with the CPU the window gets: the CPU a frame
    # costs compares runs better than the CPU a second.
    if fps > 0:
        per_frame = sum(seconds["all"]) / len(seconds["all"]) / fps
        print(f"{state}: {fps:.1f} frames per second, {per_frame:.1f} ms of CPU a frame in all")
    else:
        print(f"{state}: no frames")
    order = ["all", "program", "main thread"] + sorted(n for n in seconds if n not in ("all", "program", "main thread"))
    for name in order:
        values = seconds[name]
        mean = sum(values) / len(values)
        print(f"  {name:22s} {mean:7.1f} ms/s (seconds from {min(values):.1f} to {max(values):.1f})")


def verdict(what, value, target, unit, at_most=True):
    met = value <= target if at_most else value >= target
    sign = "<=" if at_most else ">="
    print(f"  {what}: {value:.1f} {unit} (target {sign} {target}): {'met' if met else 'NOT met'}")
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default=DEFAULT_BUILD)
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    options = parser.parse_args()
    extra_env = dict(item.split("=", 1) for item in options.env)

    print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores"
          + (f"; program environment {extra_env}" if extra_env else ""))
    results = {}
    with tempfile.TemporaryDirectory(prefix="orvane-window-cost-") as folder, \
            PulseServer(sinks=BENCH_SINKS) as pulse:
        pulse.add_null_source("silence", "Silence")
        pulse.pactl("set-default-source", "silence")
        track = make_track(folder)
        window = harness.Window(program_in(options.build), env=pulse.env(base=extra_env))
        window.start()
        try:
            page_started(window)
            window.wait_for_stderr(STREAM_LINE, DEADLINE)
            software = [line for line in window.stderr().splitlines() if SOFTWARE_LINE in line]
            print(software[0] if software else "compositing: accelerated (OpenGL draws on a GPU here)")
            tree = Tree(window.program_pids("orvane")[0])
            field_size = window.execute(FIELD_SIZE)
            unmapped = []
            steps = [("idle", lambda: None, lambda: None),
                     ("help", lambda: open_help(window), lambda: close_help(window)),
                     ("hidden", lambda: hide_window(window, unmapped), lambda: show_window(window, unmapped)),
                     ("floor", lambda: show_empty_page(window), lambda: None),
                     ("canvas floor", lambda: show_canvas_on_empty_page(window, field_size),
                      lambda: show_page_again(window)),
                     ("playing", lambda: play_with_panel(window, track), lambda: stop_playing(window))]
            for state, enter, leave in steps:
                enter()
                if state != "hidden":
                    warmed_up(window)
                results[state] = measure(window, tree)
                report(state, *results[state])
                leave()
        finally:
            window.stop()

    mean = lambda state, name: sum(results[state][0][name]) / len(results[state][0][name])  # noqa: E731
    print("targets:")
    met = [verdict("idle, all processes", mean("idle", "all"), IDLE_TARGET_MS, "ms/s"),
           verdict("idle, field frames", results["idle"][1], FPS_TARGET, "frames per second", at_most=False),
           verdict("playing with the panel open, all processes", mean("playing", "all"), PLAYING_TARGET_MS, "ms/s")]
    met += [verdict(f"{state}, program main thread", mean(state, "main thread"), MAIN_THREAD_TARGET_MS, "ms/s")
            for state in results if state != "canvas floor"]
    print(f"  idle aim {IDLE_AIM_MS} ms/s: {'reached' if mean('idle', 'all') <= IDLE_AIM_MS else 'not reached'}; "
          f"the page adds {mean('idle', 'all') - mean('floor', 'all'):.1f} ms/s over the floor")
    print(f"  the engine alone, to show a canvas of the field's size redrawn at every frame: "
          f"{mean('canvas floor', 'all'):.1f} ms/s in all, {mean('canvas floor', 'main thread'):.1f} ms/s "
          f"of the program's main thread")
    print(f"  hidden window: {mean('hidden', 'all'):.1f} ms/s in all, "
          f"the web processes {mean('hidden', 'all') - mean('hidden', 'program'):.1f} ms/s")
    print(f"all targets {'met' if all(met) else 'NOT met'}")
    print(f"load average after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
