#!/usr/bin/env python3
"""A knob drag against the meter polls, through the real program in its real window.

The program runs under Xvfb with its own private PulseAudio server, driven by WebKitWebDriver
(tests/window/harness.py); every call goes through the page's bridge as the page makes it.

1. Throughput: `set_param` calls one after the other (each sent once the one before has
   answered), in calls per second.
2. Meter polls during a drag: `get_vbass_level` every 50 ms, as the page polls it, for 10 s,
   first alone and then while a drag sends `set_param` 120 times a second (sent on the clock,
   not waiting for answers). The answer times of the polls are printed as p50, p99 and the
   maximum; the goal is p99 below 20 ms.

Usage: bench/app/param_drag.py [BUILD_DIR | PROGRAM]   (default: build)
"""
import os
import sys

from bench_window import DEFAULT_BUILD, PulseServer, harness, program_in

THROUGHPUT_CALLS = 600
POLL_SECONDS = 10
DRAG_RATE = 120
GOAL_P99_MS = 20.0

SEQUENTIAL = r"""
const [count, done] = arguments;
(async () => {
  const start = performance.now();
  for (let i = 0; i < count; ++i) {
    await window.__ORVANE__.invoke('set_param', {key: 'angle', value: 10 + (i % 141) * 0.25});
  }
  return performance.now() - start;
})().then(done, (e) => done('error: ' + e));
"""

# Polls get_vbass_level every 50 ms for `seconds`; with `rate` > 0 a drag sends set_param that
# many times a second meanwhile, each call on its own time, whatever the answers do.
POLLS_DURING_DRAG = r"""
const [seconds, rate, done] = arguments;
const bridge = window.__ORVANE__;
const polls = [];
const drag = [];
const start = performance.now();
const end = start + seconds * 1000;
let sent = 0;
function dragStep() {
  const now = performance.now();
  if (now >= end) return;
  const due = Math.floor((now - start) * rate / 1000) + 1;
  for (; sent < due; ++sent) {
    const at = performance.now();
    bridge.invoke('set_param', {key: 'distance', value: 0.3 + (sent % 121) * 0.01})
      .then(() => drag.push(performance.now() - at));
  }
  setTimeout(dragStep, 1000 / rate / 2);
}
function poll() {
  if (performance.now() >= end) {
    setTimeout(() => done({polls, drag, sent}), 500);  // the last answers come in
    return;
  }
  const at = performance.now();
  bridge.invoke('get_vbass_level', {}).then(() => polls.push(performance.now() - at));
  setTimeout(poll, 50);
}
if (rate > 0) dragStep();
poll();
"""


def program_path(argument):
    return argument if os.path.isfile(argument) else program_in(argument)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def report_polls(label, result):
    polls = result["polls"]
    print(f"{label}: {len(polls)} polls, p50 {percentile(polls, 0.50):.2f} ms, "
          f"p99 {percentile(polls, 0.99):.2f} ms, max {max(polls):.2f} ms")
    return percentile(polls, 0.99)


def main():
    program = program_path(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_BUILD)
    pulse = PulseServer(sinks=[("orvane_out", "Test Output")])
    pulse.start()
    window = harness.Window(program, env=pulse.env(base={}), timeout=60)
    try:
        window.start()
        window.wait_for("return document.readyState === 'complete'")
        elapsed_ms = window.execute_async(SEQUENTIAL, THROUGHPUT_CALLS)
        if isinstance(elapsed_ms, str):
            raise harness.WindowError(elapsed_ms)
        print(f"set_param through the bridge, one after the other: {THROUGHPUT_CALLS} calls in "
              f"{elapsed_ms / 1000:.2f} s = {THROUGHPUT_CALLS / (elapsed_ms / 1000):.0f} calls/s")

        report_polls("get_vbass_level alone", window.execute_async(POLLS_DURING_DRAG, POLL_SECONDS, 0))
        during = window.execute_async(POLLS_DURING_DRAG, POLL_SECONDS, DRAG_RATE)
        p99 = report_polls(f"get_vbass_level during a drag of {DRAG_RATE} set_param/s", during)
        drag = during["drag"]
        print(f"  the drag: {during['sent']} set_param sent, {len(drag)} answered, "
              f"p50 {percentile(drag, 0.50):.2f} ms, p99 {percentile(drag, 0.99):.2f} ms")
        print(f"goal p99 < {GOAL_P99_MS:.0f} ms: {'met' if p99 < GOAL_P99_MS else 'NOT met'}")
    finally:
        window.stop()
        pulse.stop()


if __name__ == "__main__":
    main()
