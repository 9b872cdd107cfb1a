"""The real program in its window on a private PulseAudio server, driven as a user drives it:
real pointer clicks and drags on the X display (xdotool), and what the page shows read back
through WebDriver.

PageWindowTestCase starts, per test, a sound server with the class's `sinks` (the first is the
default output) and `default_source` (a sink's monitor or none), the program on that server,
and waits until the page has started the audio on the default devices and built its device
lists. Every wait polls with a generous deadline: the machine may be loaded.
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402

DEADLINE = 20.0
START_LINE = "[ORVANE] start_stream called — "
STREAM_READY_LINE = "[ORVANE] start_audio_thread — streams ready"


def name_form(name):
    """A device name as the program writes it in its start lines."""
    return "None" if name is None else 'Some("' + name.replace("\\", "\\\\").replace('"', '\\"') + '")'


def start_line(input_name, output_name):
    return f"{START_LINE}in={name_form(input_name)} out={name_form(output_name)}"


def make_audio(path, seconds, frequency=440, rate=48000, then=None, codec=()):
    """A stereo sine file made by ffmpeg; its format follows the file name's ending. With `then`
    (a frequency), a second sine of the same length follows the first."""
    inputs = ["-f", "lavfi", "-i", f"sine=frequency={frequency}:sample_rate={rate}:duration={seconds}"]
    if then is not None:
        inputs += ["-f", "lavfi", "-i", f"sine=frequency={then}:sample_rate={rate}:duration={seconds}",
                   "-filter_complex", "concat=n=2:v=0:a=1"]
    if not codec and path.lower().endswith(".wav"):
        codec = ("-c:a", "pcm_s16le")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *inputs, "-ac", "2", *codec, path],
                   check=True, timeout=60)
    return path


# Counts the clicks that reach the element arguments[0] [arguments[1]] from now on.
_COUNT_CLICKS = """
window.__clicksOnTarget = 0;
window.__clickTarget = document.querySelectorAll(arguments[0])[arguments[1]];
if (!window.__countingTargetClicks) {
  window.__countingTargetClicks = true;
  document.addEventListener('click', (e) => {
    if (window.__clickTarget && window.__clickTarget.contains(e.target)) window.__clicksOnTarget++;
  }, true);
}
"""


class PageWindowTestCase(harness.WindowTestCase):
    sinks = [("speakers", "Built-in Speakers")]
    default_source = None  # a sink name whose monitor is the default input, or None

    def setUp(self):
        binary = os.environ.get("ORVANE_WINDOW_BINARY")
        if not binary:
            self.skipTest("ORVANE_WINDOW_BINARY does not name the program to test")
        self.pulse = PulseServer(sinks=self.sinks, rate=48000)
        self.pulse.start()
        self.addCleanup(self.pulse.stop)
        if self.default_source:
            self.pulse.pactl("set-default-source", self.default_source + ".monitor")
        else:
            self.pulse.add_null_source("silence", "Silence")
            self.pulse.pactl("set-default-source", "silence")
        self.window = harness.Window(binary, env=self.pulse.env(base={}))
        self.prepare_folders(self.window.folders)
        self.window.start()
        self.addCleanup(self.window.stop)
        self.wait_for_page_start()

    def prepare_folders(self, folders):
        """Runs before the program starts, with the test's folders made."""

    def wait_for_page_start(self):
        self.window.wait_for("return performance.getEntriesByName('orvane-ready').length > 0", DEADLINE)
        self.window.wait_for_stderr(START_LINE, DEADLINE)
        self.window.wait_for("return document.querySelectorAll('#output-select .custom-select-option').length > 0",
                             DEADLINE)
        self.wait_until(lambda: self.starts_answered() >= 1, "the page's first start to be answered")

    # -- the program -------------------------------------------------------------------------
    def info(self):
        return self.call("get_playback_info")

    def start_lines(self):
        return [line for line in self.window.stderr().splitlines() if line.startswith(START_LINE)]

    def starts_answered(self):
        lines = self.window.stderr().splitlines()
        return sum(1 for line in lines
                   if line == STREAM_READY_LINE or line.startswith("[ORVANE] start_audio_thread — stream "))

    def js_lines(self, prefix=""):
        return [line[5:] for line in self.window.stderr().splitlines() if line.startswith("[JS] " + prefix)]

    def program_lines(self):
        """The program's standard error without the audio callbacks' periodic lines."""
        return [line for line in self.window.stderr().splitlines()
                if not any(mark in line for mark in ("cb#", "CB #", "CB#", "jitter buffer"))]

    def failure_details(self):
        return "; the program's last lines:\n" + "\n".join(self.program_lines()[-30:])

    # -- the page ----------------------------------------------------------------------------
    def js(self, script, *args):
        return self.window.execute(script, *args)

    def text(self, selector):
        return self.js("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", selector)

    def classes(self, selector):
        return set(self.js("const e = document.querySelector(arguments[0]);"
                           "return e ? [...e.classList] : [];", selector))

    def wait_for_text(self, selector, text, timeout=DEADLINE):
        return self.wait_until(lambda: self.text(selector) == text,
                               f"{selector} to read {text!r} (it reads {self.text(selector)!r})", timeout)

    def centre(self, selector, index=0, dx=0.5, dy=0.5):
        """Screen coordinates of a point of the `index`th element that `selector` finds, at the
        fractions dx, dy of its box."""
        box = self.js("const e = document.querySelectorAll(arguments[0])[arguments[1]];"
                      "if (!e) return null; const r = e.getBoundingClientRect();"
                      "return [r.left, r.top, r.width, r.height];", selector, index)
        self.assertIsNotNone(box, f"no element {selector} [{index}]")
        rect = self.window.window_rect()
        left, top, width, height = box
        return round(rect["x"] + left + dx * width), round(rect["y"] + top + dy * height)

    def pointer(self, *steps):
        """Runs xdotool steps on the display."""
        self.window.x("xdotool", *[str(step) for step in steps])

    def click(self, selector, index=0, repeat=1):
        """Clicks the element with the pointer; clicks again when no click reached it at all
        (on a loaded machine the web view can lose a click that comes right after a move)."""
        self.js(_COUNT_CLICKS, selector, index)
        for _ in range(3):
            x, y = self.centre(selector, index)
            self.pointer("mousemove", x, y)
            time.sleep(0.05)
            self.pointer("click", "--repeat", repeat, "--delay", 60, 1)
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                if self.js("return window.__clicksOnTarget") > 0:
                    return
                time.sleep(0.05)
        self.fail(f"no click reached {selector} [{index}]")

    def move_to(self, selector, index=0, dx=0.5, dy=0.5):
        self.pointer("mousemove", *self.centre(selector, index, dx, dy))

    # -- the playlist panel ------------------------------------------------------------------
    def window_width(self):
        """The window's width, once the page has been laid out at that width (a click beyond
        the old width is lost until then)."""
        def agreed():
            width = self.window.window_rect()["width"]
            return width if self.js("return window.innerWidth") == width else None
        return self.wait_until(agreed, "the page to take the window's width")

    def open_panel(self):
        self.click("#pl-toggle-btn")
        self.wait_until(lambda: self.window_width() == 1060, "the window to widen")
        self.wait_until(lambda: "visible" in self.classes("#playlist-panel"), "the panel to show")

    def row_texts(self, part):
        return self.js("return [...document.querySelectorAll('#pl-queue-list .pl-queue-item .' + arguments[0])]"
                       ".map((e) => e.textContent)", part)

    def music_folder(self):
        folder = os.path.join(self.window.folders.root, "music")
        os.makedirs(folder, exist_ok=True)
        return folder

    def audio(self, name, seconds, **options):
        return make_audio(os.path.join(self.music_folder(), name), seconds, **options)


def copy_program(source, folder, name):
    """A copy of the executable `source` named `name` in `folder`: a process of its own name."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, name)
    shutil.copy2(source, target)
    return target
