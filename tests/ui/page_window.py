"""The real program in its window on a private PulseAudio server, driven as a user drives it:
real pointer clicks and drags on the X display (xdotool), and what the page shows read back
through WebDriver.

PageWindowTestCase starts, per test or per class, a sound server with the class's `sinks` (the
first is the default output) and `default_source` (a sink's monitor or none), the program on
that server, and waits until the page has started the audio on the default devices and built
its device lists. Every wait polls with a generous deadline: the machine may be loaded.
"""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402
from tones import tone_file  # noqa: E402

DEADLINE = 20.0
START_LINE = "[ORVANE] start_stream called — "
STREAM_READY_LINE = "[ORVANE] start_audio_thread — streams ready"


def name_form(name):
    """A device name as the program writes it in its start lines."""
    return "None" if name is None else 'Some("' + name.replace("\\", "\\\\").replace('"', '\\"') + '")'


def start_line(input_name, output_name):
    return f"{START_LINE}in={name_form(input_name)} out={name_form(output_name)}"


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


def start_lines(window):
    return [line for line in window.stderr().splitlines() if line.startswith(START_LINE)]


def starts_answered(window):
    return sum(1 for line in window.stderr().splitlines()
               if line == STREAM_READY_LINE or line.startswith("[ORVANE] start_audio_thread — stream "))


def wait_for_page_start(window, starts=0, answered=0):
    """Waits until the page has started: its ready mark, its device lists and its start of the
    audio on the default devices, answered: a start line and an answer beyond the first
    `starts` and `answered` of the program's standard error."""
    window.wait_for("return performance.getEntriesByName('orvane-ready').length > 0", DEADLINE)
    window.wait_for("return document.querySelectorAll('#output-select .custom-select-option').length > 0",
                    DEADLINE)
    deadline = time.monotonic() + DEADLINE
    while len(start_lines(window)) <= starts or starts_answered(window) <= answered:
        if time.monotonic() > deadline:
            raise harness.WindowError("the page's start of the audio was not answered; the program wrote:\n"
                                      + window.stderr())
        time.sleep(0.05)


class PageWindowTestCase(harness.WindowTestCase):
    """The program on its own sound server: per test, or with `one_program_per_class` one per
    class, for tests that leave the devices alone. Before each test of such a class the panel
    is closed, the queue emptied, the music folder removed and the page loaded anew."""

    binary_env = "ORVANE_WINDOW_BINARY"
    sinks = [("speakers", "Built-in Speakers")]
    default_source = None  # a sink name whose monitor is the default input, or None

    @staticmethod
    def start_program(owner, binary):
        owner.pulse = PulseServer(sinks=owner.sinks, rate=48000)
        owner.pulse.start()
        if owner.default_source:
            owner.pulse.pactl("set-default-source", owner.default_source + ".monitor")
        else:
            owner.pulse.add_null_source("silence", "Silence")
            owner.pulse.pactl("set-default-source", "silence")
        owner.window = harness.Window(binary, env=owner.pulse.env(base={}))
        owner.window.start()
        wait_for_page_start(owner.window)

    def reset_program(self):
        if self.window.window_rect()["width"] != 760:
            self.call("toggle_playlist_panel", {"open": False})
            self.wait_until(lambda: self.window.window_rect()["width"] == 760, "the window to narrow")
        self.call("clear_queue")
        shutil.rmtree(self.music_folder(), ignore_errors=True)
        starts, answered = len(self.start_lines()), self.starts_answered()
        self.window.reload()
        wait_for_page_start(self.window, starts, answered)

    def wait_for_page_start(self):
        wait_for_page_start(self.window)

    # -- the program -------------------------------------------------------------------------
    def info(self):
        return self.call("get_playback_info")

    def start_lines(self):
        return start_lines(self.window)

    def starts_answered(self):
        return starts_answered(self.window)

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
        return tone_file(os.path.join(self.music_folder(), name), seconds, **options)


def copy_program(source, folder, name):
    """A copy of the executable `source` named `name` in `folder`: a process of its own name."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, name)
    shutil.copy2(source, target)
    return target
