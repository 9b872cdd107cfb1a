"""The IN and OUT dropdowns of the device bar in the real program's window, on a private
PulseAudio server: picks are clicked with the pointer, the restarts read from the program's
start lines and heard on the chosen sink."""
import os
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from page_window import DEADLINE, STREAM_READY_LINE, PageWindowTestCase, copy_program, start_line  # noqa: E402
from processes import end_process  # noqa: E402
from tones import tone_samples  # noqa: E402
from window_sound import heard, start_feed  # noqa: E402

KEY_IN = "orvane_device_input"
KEY_OUT = "orvane_device_output"
OPTION = "#{} .custom-select-option"


class DeviceTestCase(PageWindowTestCase):
    # The default output is one nobody listens to; the feed's monitor is the default input.
    sinks = [("idle", "Spare Headset"), ("feed", "Living Room Feed"), ("desk_a", "Desk Speakers A"),
             ("desk_b", "Desk Speakers B")]
    default_source = "feed"

    def setUp(self):
        super().setUp()
        # Only where there is a feed: PipeWire plays a stream for a sink it lacks on the default.
        if any(name == "feed" for name, _ in self.sinks):
            data = os.path.join(self.window.folders.tmp, "feed.f32")
            with open(data, "wb") as f:
                f.write(tone_samples(60))
            self.addCleanup(end_process, start_feed(self.pulse, "feed", data))
        self.call("set_param", {"key": "bypass", "value": 1})

    def heard_on(self, sink, seconds=0.3, level=0.2):
        """Whether `sink` plays sound above `level` within the deadline (the feed's tones peak
        at 0.5 x the pre-gain, a tone player's at 0.1 x the pre-gain)."""
        path = os.path.join(self.window.folders.tmp, f"{sink}-{time.monotonic()}.f32")
        return heard(self.pulse, sink, path, seconds, DEADLINE, level)

    def options(self, select):
        return self.js("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)",
                       OPTION.format(select))

    def open_select(self, select):
        self.click(f"#{select} .custom-select-box")
        self.wait_until(lambda: "open" in self.classes(f"#{select}"), f"{select} to open")

    def pick(self, select, label):
        """Opens the dropdown and clicks the entry with this label."""
        self.open_select(select)
        index = self.options(select).index(label)
        self.click(OPTION.format(select), index)
        self.wait_until(lambda: "open" not in self.classes(f"#{select}"), f"{select} to close")

    def box_text(self, select):
        return self.text(f"#{select} .custom-select-value")

    def stored(self, key):
        return self.js("return localStorage.getItem(arguments[0])", key)

    def wait_for_start(self, input_name, output_name, after):
        """Waits for a start line with these names after the first `after` start lines; returns
        the number of start lines then."""
        wanted = start_line(input_name, output_name)
        self.wait_until(lambda: any(line.startswith(wanted) for line in self.start_lines()[after:]),
                        f"the start {wanted}")
        return len(self.start_lines())


class Picks(DeviceTestCase):
    def test_three_quick_picks_restart_the_stream_once_on_the_last_choice(self):
        self.assertEqual(self.box_text("input-select"), "Please select")
        self.assertEqual(self.box_text("output-select"), "System Default")
        self.assertEqual(self.options("output-select"),
                         ["System Default", "Spare Headset", "Living Room Feed", "Desk Speakers A", "Desk Speakers B"])
        before = len(self.start_lines())
        # Three picks in one go, well within 800 ms of each other, by the page's own click handlers.
        self.window.execute_async("""
            const done = arguments[0];
            const box = document.querySelector('#output-select .custom-select-box');
            const pickLabel = async (label) => {
              box.click();
              while (!document.getElementById('output-select').classList.contains('open'))
                await new Promise((r) => setTimeout(r, 5));
              [...document.querySelectorAll('#output-select .custom-select-option')]
                .find((e) => e.textContent === label).click();
            };
            (async () => {
              for (const label of ['Desk Speakers B', 'Spare Headset', 'Desk Speakers A']) await pickLabel(label);
              done();
            })();""")
        self.wait_for_start(None, "Desk Speakers A", before)
        self.assertTrue(self.heard_on("desk_a"))
        self.assertEqual(len(self.start_lines()), before + 1, self.start_lines()[before:])
        self.assertEqual(self.stored(KEY_OUT), "Desk Speakers A")
        self.assertIsNone(self.stored(KEY_IN))
        self.assertEqual(self.box_text("output-select"), "Desk Speakers A")
        restarts = self.js_lines("scheduleRestart called — stack: ")
        self.assertEqual(len(restarts), 3)
        self.assertTrue(all(" | " in line and "scheduleRestart" in line for line in restarts), restarts)
        self.assertIn("applyDevices called — in=null out=Desk Speakers A focused=true hidden=false",
                      self.js_lines("applyDevices"))

    def test_the_choice_comes_back_at_the_next_start_and_the_default_entry_forgets_it(self):
        before = len(self.start_lines())
        self.pick("output-select", "Desk Speakers B")
        self.wait_for_start(None, "Desk Speakers B", before)
        self.assertTrue(self.heard_on("desk_b"))
        # A saved input that the program does not list is shown and sent all the same.
        self.js("localStorage.setItem(arguments[0], 'Gone Microphone')", KEY_IN)

        self.window.restart()
        self.wait_for_page_start()
        self.wait_for_start("Gone Microphone", "Desk Speakers B", 0)
        self.assertEqual([line.split("  ")[0] for line in self.start_lines()],
                         [start_line(None, None), start_line("Gone Microphone", "Desk Speakers B")])
        self.assertIn("[ORVANE] start_audio_thread — stream failed: Input device 'Gone Microphone' not found",
                      self.window.stderr())
        self.assertEqual(self.box_text("output-select"), "Desk Speakers B")
        self.assertEqual(self.box_text("input-select"), "Gone Microphone")
        self.assertEqual(self.js("return [...document.querySelectorAll('#output-select .selected')]"
                                 ".map((e) => e.dataset.value)"), ["Desk Speakers B"])
        self.assertEqual(self.options("input-select")[-1], "Gone Microphone")

        # Opening IN lists afresh: the missing name is gone from the entries. The null entries
        # remove both keys and send null.
        before = len(self.start_lines())
        self.pick("input-select", "Please select")
        self.assertNotIn("Gone Microphone", self.options("input-select"))
        self.pick("output-select", "System Default")
        self.wait_for_start(None, None, before)
        self.assertIsNone(self.stored(KEY_IN))
        self.assertIsNone(self.stored(KEY_OUT))
        self.assertEqual(self.js("return document.querySelector('#output-select .selected').dataset.value"),
                         "__default__")
        self.assertTrue(self.heard_on("idle"))

    def test_choosing_the_current_entry_again_restarts_the_stream(self):
        before = len(self.start_lines())
        self.pick("output-select", "System Default")
        self.wait_for_start(None, None, before)


class DefaultWatch(DeviceTestCase):
    FOCUS_SETTLE_MS = 5000  # the page follows no change within this long of the window's focus

    def change_line(self, old, new, after):
        wanted = f'watchDefaultDevices: change detected — out:"{old}"→"{new}" in:'
        return self.wait_until(
            lambda: next((line for line in self.js_lines("watchDefaultDevices")[after:] if line.startswith(wanted)),
                         None), f"the watch to see the default {new}", timeout=30)

    def known_output(self):
        """The default output as the watch's latest change line has it."""
        line = self.js_lines("watchDefaultDevices")[-1]
        return line.split("→", 1)[1].split('" in:', 1)[0].strip('"')

    def focus(self, window):
        self.window.x("xdotool", "windowfocus", window)

    def wait_for_the_watch(self):
        """Waits until the page's watch of the default devices knows them (its first tick only
        learns them) and the window's focus has settled. While the window is unfocused, when
        the watch follows no change, the default output is moved to and fro until the watch
        reports a move; then it goes back, and the window gets the focus back."""
        own = self.window.x_window_id("ORVANE_DESKTOP")
        root = self.window.x("xwininfo", "-root", "-int").split("id: ")[1].split()[0]
        self.focus(root)
        self.wait_until(lambda: not self.js("return window.__orvaneFocusState()._windowFocused"),
                        "the window to lose the focus")
        seen = len(self.js_lines("watchDefaultDevices"))
        moves = iter(["desk_b", "idle"] * 100)

        def reported_a_move():
            if len(self.js_lines("watchDefaultDevices")) > seen:
                return True
            self.pulse.pactl("set-default-sink", next(moves))
            return False
        self.wait_until(reported_a_move, "the watch to see a move", timeout=60, interval=1.0)
        self.pulse.pactl("set-default-sink", "idle")
        self.wait_until(lambda: self.known_output() == "Spare Headset", "the watch to know the default back")
        self.focus(own)
        self.wait_until(lambda: self.js("const s = window.__orvaneFocusState();"
                                        "return s._windowFocused && Date.now() - s._focusedAt > arguments[0]",
                                        self.FOCUS_SETTLE_MS), "the focus to settle", timeout=30)

    def test_a_new_default_output_is_followed_only_without_a_choice(self):
        self.wait_for_the_watch()
        before = len(self.start_lines())
        seen = len(self.js_lines("watchDefaultDevices"))
        self.pulse.pactl("set-default-sink", "desk_a")
        line = self.change_line("Spare Headset", "Desk Speakers A", seen)
        self.assertIn(" sel.out=null sel.in=null", line)
        self.wait_for_start(None, None, before)
        self.assertTrue(self.heard_on("desk_a"))

        before = len(self.start_lines())
        self.pick("output-select", "Desk Speakers B")
        self.wait_for_start(None, "Desk Speakers B", before)
        before = len(self.start_lines())
        seen = len(self.js_lines("watchDefaultDevices"))
        self.pulse.pactl("set-default-sink", "idle")
        line = self.change_line("Desk Speakers A", "Spare Headset", seen)
        self.assertIn(" sel.out=Desk Speakers B sel.in=null", line)
        time.sleep(1.5)  # a restart would follow the line at once
        self.assertEqual(self.start_lines()[before:], [])
        self.assertTrue(self.heard_on("desk_b"))


class AppSource(DeviceTestCase):
    """An application that is open but silent when chosen is tried every 2 s until it plays."""

    sinks = [("kitchen", "Kitchen Speakers"), ("phones", "Studio Headphones")]
    default_source = None

    def setUp(self):
        self.player_binary = self.program_named_by("ORVANE_TONE_PLAYER", "the tone player")
        super().setUp()

    def run_as(self, folder, source, *args):
        """Runs a copy of `source` named "latetone": the program sees the application Latetone."""
        program = copy_program(source, os.path.join(self.window.folders.root, folder), "latetone")
        process = subprocess.Popen([program, *args], env=self.pulse.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, process)
        return process

    def test_a_silent_application_is_retried_until_it_plays(self):
        before = len(self.start_lines())
        self.pick("output-select", "Studio Headphones")
        self.wait_for_start(None, "Studio Headphones", before)

        # Started after the page loaded: listed as soon as the dropdown opens.
        player = self.run_as("player", self.player_binary, "--freq", "440")
        self.wait_until(lambda: "[App] Latetone" in self.call("list_input_devices"), "the player to be listed")
        self.open_select("input-select")
        self.assertEqual(self.options("input-select")[:2], ["Please select", "[App] Latetone"])
        # It stops playing, and stays open, before the user's click lands.
        end_process(player)
        self.run_as("idle", shutil.which("sleep"), "60")
        self.wait_until(lambda: "[App] Latetone" not in self.call("list_input_devices"), "the player to go")
        before = len(self.start_lines())
        self.click(OPTION.format("input-select"), 1)
        self.wait_until(lambda: "stream failed: 'Latetone' is open but not playing audio" in self.window.stderr(),
                        "the silent application's failure")
        retries = self.wait_for_start("[App] Latetone", "Studio Headphones", before + 1)
        self.assertEqual(self.stored(KEY_IN), "[App] Latetone")

        ready = self.window.stderr().count(STREAM_READY_LINE)
        self.run_as("player2", self.player_binary, "--freq", "440")
        self.wait_until(lambda: self.window.stderr().count(STREAM_READY_LINE) > ready, "a retry to succeed",
                        timeout=30)
        lines = self.window.stderr().splitlines()
        ready = max(i for i, line in enumerate(lines) if line == STREAM_READY_LINE)
        started = [line for line in lines[:ready] if line.startswith("[ORVANE] start_audio_thread — in=")]
        self.assertEqual(started[-1], '[ORVANE] start_audio_thread — in=Some("[App] Latetone") '
                                      'out=Some("Studio Headphones") old_tap=None')
        self.assertTrue(self.heard_on("phones", 0.5, level=0.05))
        # The first success ends the retry.
        settled = len(self.start_lines())
        self.assertGreaterEqual(settled, retries)
        time.sleep(4.5)
        self.assertEqual(len(self.start_lines()), settled)


class Names(DeviceTestCase):
    """Device and application names go into the page as text."""

    sinks = DeviceTestCase.sinks + [("marked", "<b>Bold</b> & Co")]

    def test_names_holding_markup_are_shown_as_typed(self):
        player_binary = self.program_named_by("ORVANE_TONE_PLAYER", "the tone player")
        app = '<img src=x onerror="document.title=1">'
        player = subprocess.Popen([player_binary, "--name", app], env=self.pulse.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, player)
        self.wait_until(lambda: "[App] " + app in self.call("list_input_devices"), "the player to be listed")
        self.open_select("input-select")
        self.assertIn("[App] " + app, self.options("input-select"))
        before = len(self.start_lines())
        self.pick("output-select", "<b>Bold</b> & Co")
        self.wait_for_start(None, "<b>Bold</b> & Co", before)
        self.assertEqual(self.box_text("output-select"), "<b>Bold</b> & Co")
        self.assertEqual(self.js("return document.querySelectorAll('#device-bar b, #device-bar img').length"), 0)
        self.assertEqual(self.window.title(), "ORVANE")
        self.assertTrue(self.heard_on("marked"))


if __name__ == "__main__":
    unittest.main()
