"""The playlist panel in the real program's window: opened with the window's width, the now
playing badges of real files, the scrub bar heard as a seek, the transport and the loop
label, and the device bar's modes while a file plays; clicked with the pointer on the X
display, heard on a private PulseAudio server."""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from page_window import PageWindowTestCase  # noqa: E402
from window_sound import Recording  # noqa: E402

SINK = "speakers"
PLAY, PAUSE = "\u25B6", "\u23F8"


class PanelTestCase(PageWindowTestCase):
    def setUp(self):
        super().setUp()
        self.call("set_param", {"key": "bypass", "value": 1})

    def panel_state(self):
        """(window width, panel shown, PLAYLIST lit)."""
        return (self.window_width(), "visible" in self.classes("#playlist-panel"),
                "active" in self.classes("#pl-toggle-btn"))

    def click_playlist_buttons(self, selector, clicks, expected):
        """Clicks `selector` `clicks` times in quick succession, then waits until every answer
        to the page's toggles is in and the window, the panel and the PLAYLIST button show
        `expected`, and checks that they still do once the page has drawn two more frames."""
        self.js("window.__toggleClicks = 0;"
                "if (!window.__countingClicks) {"
                "  window.__countingClicks = true;"
                "  document.addEventListener('click', (e) => {"
                "    if (e.target.closest('#pl-toggle-btn, #pl-close-btn')) window.__toggleClicks++;"
                "  }, true);"
                "}")
        self.click(selector, repeat=clicks)
        self.wait_until(lambda: self.js("return window.__toggleClicks") == clicks, f"{clicks} clicks")
        # The program answers one command at a time: this answer comes after the toggles'.
        self.call("get_platform")
        self.wait_until(lambda: self.panel_state() == expected, f"the panel state {expected}")
        self.window.execute_async("const done = arguments[0];"
                                  "requestAnimationFrame(() => requestAnimationFrame(() => done()));")
        self.assertEqual(self.panel_state(), expected)

    def queue_files(self, *paths):
        self.assertEqual(self.call("add_to_queue", {"paths": list(paths)}), list(paths))

    def wait_for_status(self, what, **fields):
        return self.wait_until(lambda: (lambda i: i if all(i[k] == v for k, v in fields.items()) else None)(self.info()),
                               what)

    def badges(self):
        return tuple(self.js("return ['pl-track-title', 'pl-format-badge', 'pl-sr-badge', 'pl-depth-badge']"
                             ".map((id) => document.getElementById(id).textContent)"))

    def record(self, tones):
        recorder = Recording(self.pulse, SINK, os.path.join(self.window.folders.root, SINK + ".f32"), tones)
        self.addCleanup(recorder.stop)
        return recorder


class Opening(PanelTestCase):
    one_program_per_class = True

    def test_the_panel_opens_and_closes_with_the_window(self):
        self.assertEqual(self.panel_state(), (760, False, False))
        self.click_playlist_buttons("#pl-toggle-btn", 1, (1060, True, True))
        self.assertEqual(self.text("#pl-track-title"), "No track loaded")
        self.assertTrue(self.js("return document.getElementById('pl-empty-hint').offsetHeight > 0"))
        self.click_playlist_buttons("#pl-close-btn", 1, (760, False, False))
        self.click_playlist_buttons("#pl-toggle-btn", 1, (1060, True, True))
        self.click_playlist_buttons("#pl-toggle-btn", 1, (760, False, False))

    def test_quick_clicks_leave_the_panel_the_button_and_the_window_in_agreement(self):
        # The second click of each run comes while the first still waits for the window.
        for clicks, expected in [(2, (760, False, False)), (3, (1060, True, True)), (2, (1060, True, True))]:
            with self.subTest(clicks=clicks):
                self.click_playlist_buttons("#pl-toggle-btn", clicks, expected)


class NowPlaying(PanelTestCase):
    def test_the_badges_of_real_files(self):
        cases = [  # file, rate, extra ffmpeg options, badges
            ("CD Rip.wav", 44100, (), ("CD Rip", "WAV", "44.1 kHz", "16-bit")),
            ("Studio.flac", 48000, ("-sample_fmt", "s16"), ("Studio", "FLAC", "48 kHz", "16-bit")),
            ("Low.wav", 800, (), ("Low", "WAV", "800 Hz", "16-bit")),
            ("Radio.mp3", 48000, ("-b:a", "320k", "-write_xing", "0", "-id3v2_version", "0"),
             ("Radio", "MP3", "48 kHz", "320 kbps")),
        ]
        # Long enough that none ends, and the next begins, while its badges are read.
        paths = [self.audio(name, 8, rate=rate, codec=codec) for name, rate, codec, _ in cases]
        self.queue_files(*paths)
        self.open_panel()
        for index, (name, _, _, badges) in enumerate(cases):
            with self.subTest(file=name):
                self.pointer("mousemove", *self.centre(".pl-queue-item", index), "click", "--repeat", 2,
                             "--delay", 80, 1)
                self.wait_until(lambda: self.badges() == badges,
                                f"the badges {badges} (they read {self.badges()}; status {self.info()})")
                self.assertEqual(self.info()["current_index"], index)
        self.assertTrue(self.js("return getComputedStyle(document.getElementById('pl-track-meta')).visibility"
                                " === 'visible'"))

        # Cleared, the panel says so; the scrub bar and the times keep what they showed.
        self.pointer("mousemove", *self.centre(".pl-queue-item", 0), "click", "--repeat", 2, "--delay", 80, 1)
        self.wait_until(lambda: self.badges() == cases[0][3], "the first file again")
        self.wait_for_text("#pl-time-current", "0:01")
        self.click("#pl-clear-btn")
        self.wait_for_text("#pl-track-title", "No track loaded")
        self.assertEqual(self.js("return getComputedStyle(document.getElementById('pl-track-meta')).visibility"),
                         "hidden")
        shown = self.scrub_shown()
        self.assertNotEqual(shown[0], "0:00")
        time.sleep(1.2)
        self.assertEqual(self.scrub_shown(), shown)

    def scrub_shown(self):
        return (self.text("#pl-time-current"), self.text("#pl-time-remain"),
                self.js("return document.getElementById('pl-scrub-fill').style.width"))


class Transport(PanelTestCase):
    def test_the_buttons_move_through_the_queue(self):
        # Long enough that neither ends by itself while the buttons are clicked on a loaded machine.
        first, second = self.audio("first.wav", 60), self.audio("second.wav", 60, frequency=880)
        self.queue_files(first, second)
        self.open_panel()
        self.click("#pl-btn-play")
        self.wait_for_status("playing", is_playing=True)
        self.wait_for_text("#pl-btn-play", PAUSE)
        self.click("#pl-btn-play")
        self.wait_for_status("paused", is_playing=False)
        self.wait_for_text("#pl-btn-play", PLAY)
        self.click("#pl-btn-next")
        self.wait_for_status("the second entry", current_index=1, is_decoding=False)
        self.wait_until(lambda: self.js("return document.querySelectorAll('.pl-queue-item')[1]"
                                        ".classList.contains('active')"), "the second row to be current")
        self.assertEqual(self.row_texts("pl-qi-arrow"), ["", "▶"])
        self.click("#pl-btn-play")
        self.wait_until(lambda: self.info()["position_secs"] > 0.3, "the second entry to play")
        self.click("#pl-btn-stop")
        info = self.wait_for_status("stopped", is_playing=False, is_decoding=False)
        self.assertEqual((info["current_index"], info["position_secs"]), (1, 0.0))
        self.click("#pl-btn-prev")
        self.wait_for_status("the first entry", current_index=0)

    def test_the_loop_button_cycles_its_label_with_the_program(self):
        self.open_panel()
        for label, mode in [("ALL", "all"), ("ONE", "one"), ("OFF", "none"), ("ALL", "all")]:
            with self.subTest(label=label):
                self.click("#pl-btn-loop")
                self.wait_for_text("#pl-loop-label", label)
                self.assertEqual("active" in self.classes("#pl-btn-loop"), mode != "none")
                self.assertEqual(self.info()["loop_mode"], mode)
        # A mode the program took elsewhere reaches the label with the next poll.
        self.call("set_loop_mode", {"mode": "one"})
        self.wait_for_text("#pl-loop-label", "ONE")

    def test_scrubbing_is_heard_as_a_seek(self):
        # 4 s of 440 Hz, then 4 s of 880 Hz: three quarters of the track is in the second tone,
        # with 2 s left there.
        track = self.audio("halves.flac", 4, then=880)
        self.queue_files(track)
        recorder = self.record((440, 880))
        self.open_panel()
        self.click("#pl-btn-play")
        self.wait_until(lambda: self.info()["position_secs"] > 0.2, "the track to play")
        self.wait_until(lambda: recorder.tone_sequence()[-1:] == [440], "the first tone")

        # Held still at three quarters: one seek after 500 ms, while the button is still down.
        self.pointer("mousemove", *self.centre("#pl-scrub-track", dx=0.75), "mousedown", 1)
        try:
            self.wait_until(lambda: (lambda i: not i["is_decoding"] and i["position_secs"] >= 5.9)(self.info()),
                            "the held seek")
            self.assertEqual(self.js("return document.getElementById('pl-scrub-fill').style.width"),
                             self.js("return document.getElementById('pl-scrub-dot').style.left"))
            self.wait_until(lambda: recorder.tone_sequence()[-2:] == [440, 880], "the second tone")
            # Paused, the position is what the sink has played: the second tone from three
            # quarters on. Without the seek it would have come at half the track, after 4 s of
            # the first.
            self.call("pause_playback")
            self.wait_until(lambda: recorder.trailing_silence() > 0.3, "silence while paused")
            paused = self.info()["position_secs"]
            self.assertAlmostEqual(recorder.seconds_of(880), paused - 6.0, delta=0.35,
                                   msg="the second tone came without a seek")
            self.assertLess(recorder.seconds_of(440), 4.0 - 0.35, "the first tone played out")
        finally:
            self.pointer("mouseup", 1)
        # The release seeks once more, to the same place.
        landed = self.wait_until(
            lambda: (lambda i: i["position_secs"] if not i["is_decoding"] and abs(i["position_secs"] - 6.0) < 0.1
                     else None)(self.info()), "the released seek")
        self.wait_for_text("#pl-time-current", f"0:{int(landed):02d}")
        self.click("#pl-btn-play")
        self.wait_for_status("the end of the track", is_playing=False, is_decoding=False, position_secs=0.0)


class DeviceBarModes(PanelTestCase):
    def test_the_device_bar_follows_playback_with_the_panel_closed(self):
        self.queue_files(self.audio("short.wav", 10))
        self.open_panel()
        # Decoding the first entry counts as file mode too; then nothing plays.
        self.wait_for_status("the first entry decoded", is_decoding=False)
        self.wait_until(lambda: "live-mode" in self.classes("#device-bar"), "live mode")
        self.click("#pl-btn-play")
        self.wait_until(lambda: "file-mode" in self.classes("#device-bar"), "file mode")
        self.assertNotIn("live-mode", self.classes("#device-bar"))
        # While a file plays the dropdowns cannot be opened...
        self.pointer("mousemove", *self.centre("#output-select .custom-select-box"), "click", 1)
        time.sleep(0.5)
        self.assertNotIn("open", self.classes("#output-select"))
        # ...but the PLAYLIST button still closes the panel, and the bar comes back by itself.
        self.click("#pl-toggle-btn")
        self.wait_until(lambda: self.panel_state()[:2] == (760, False), "the panel to close")
        self.assertIn("file-mode", self.classes("#device-bar"))
        self.wait_for_status("the end of the file", is_playing=False, is_decoding=False)
        self.wait_until(lambda: "live-mode" in self.classes("#device-bar"), "live mode")
        self.click("#output-select .custom-select-box")
        self.wait_until(lambda: "open" in self.classes("#output-select"), "the dropdown to open")


if __name__ == "__main__":
    unittest.main()
