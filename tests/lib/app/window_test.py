"""The real program in its window under Xvfb, driven through WebKitWebDriver, with a private
PulseAudio server so that nothing reaches a real sound server."""
import glob
import json
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402
from tones import tone_file  # noqa: E402

DEFAULTS = {"angle": 22.5, "distance": 0.6, "expansion": 0.5, "clarity": 0.0, "mode": 0,
            "bypass": False, "head_size": 1, "v_bass_on": False, "v_bass_freq": 80.0,
            "v_bass_weight": 0.35, "mid_comp_on": False, "mid_comp_amount": 0.0}


class ProgramTestCase(harness.WindowTestCase):
    """One program per test, with its own folders, display and sound server."""

    # Variables of the program's usual test environment that it starts without.
    unset_variables = ()

    def setUp(self):
        binary = self.program_named_by(self.binary_env, "the program to test")
        self.pulse = PulseServer(sinks=[("orvane_out", "Test Output")])
        self.pulse.start()
        self.addCleanup(self.pulse.stop)
        unset = {name: None for name in self.unset_variables}
        self.window = harness.Window(binary, env=self.pulse.env(base=unset))
        self.window.start()
        self.addCleanup(self.window.stop)

    def data_file(self, name):
        return os.path.join(self.window.folders.config, "velmarin", "ORVANE DESKTOP", name)

    def read_data_file(self, name):
        with open(self.data_file(name), "rb") as f:
            return f.read().decode()

    def write_data_file(self, name, text):
        os.makedirs(os.path.dirname(self.data_file(name)), exist_ok=True)
        with open(self.data_file(name), "w") as f:
            f.write(text)

    def call(self, command, args=None):
        value, error = self.window.invoke(command, args)
        self.assertIsNone(error, f"{command} failed")
        return value

    def settings_file_when(self, holds, timeout=10.0):
        """settings.json once `holds(text)` is true: the program writes it a moment after the
        change that asked for it."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.read_data_file("settings.json") if os.path.exists(self.data_file("settings.json")) else ""
            if holds(text) or time.monotonic() > deadline:
                return text
            time.sleep(0.05)

    def drag(self, key, values):
        """Sends one set_param per value from the page, each after the answer to the one before,
        as a knob drag does."""
        self.assertIsNone(self.window.execute_async(
            "const [key, values, done] = arguments;"
            "(async () => { for (const value of values) await window.__ORVANE__.invoke('set_param', {key, value}); })()"
            ".then(() => done(null), (e) => done(String(e)));", key, values))


class Commands(ProgramTestCase):
    def test_argument_errors_reach_the_page_as_their_texts(self):
        cases = [
            ("set_param", {"value": 1},
             "invalid args `key` for command `set_param`: command set_param missing required key key"),
            ("set_param", {},
             "invalid args `key` for command `set_param`: command set_param missing required key key"),
            ("set_param", {"key": "angle", "value": "30"},
             "invalid args `value` for command `set_param`: invalid type: string \"30\", "
             "expected a number"),
            ("save_preset", {"name": None},
             "invalid args `name` for command `save_preset`: invalid type: null, expected a string"),
            ("Get_platform", {}, "Command Get_platform not found"),
            ("get_platform ", {}, "Command get_platform  not found"),
            ("get_plat", {}, "Command get_plat not found"),
        ]
        for command, args, text in cases:
            with self.subTest(command=command, args=args):
                self.assertEqual(self.window.invoke(command, args), (None, text))
        self.assertEqual(self.call("get_all_params"), DEFAULTS)

    def test_constant_and_meter_answers(self):
        self.assertEqual(self.call("get_platform"), "linux")
        self.assertIs(self.call("is_tap_alive"), True)
        self.assertIs(self.call("check_screen_capture_permission"), True)
        self.assertIs(self.call("get_clip_status"), False)
        self.assertEqual(self.call("get_vbass_level"), 0)

    def test_devices_of_the_sound_server(self):
        self.assertIn("Test Output", self.call("list_output_devices"))
        self.assertIn("Monitor of Test Output", self.call("list_input_devices"))
        self.assertEqual(self.call("get_default_devices"),
                         {"input": "Monitor of Test Output", "output": "Test Output"})

    def test_streams_start_and_stop_on_the_sound_server(self):
        self.assertIsNone(self.call("start_stream", {"inputName": None, "outputName": "Test Output"}))
        value, error = self.window.invoke("start_stream", {"inputName": "No Such Microphone"})
        self.assertIsNone(value)
        self.assertIn("No Such Microphone", error)
        self.assertIsNone(self.call("stop_stream"))
        self.assertIsNone(self.call("stop_stream"))
        self.assertEqual(self.window.invoke("start_stream", {"inputName": 5}),
                         (None, "invalid args `inputName` for command `start_stream`: invalid type: "
                                "integer 5, expected a string or null"))

    def test_debug_log_writes_one_line_per_message(self):
        self.assertIsNone(self.call("debug_log", {"msg": "two\nlines\x1b[31m"}))
        self.window.wait_for_stderr("[JS] two\\nlines\\x1b[31m\n")
        self.assertNotIn("\nlines", self.window.stderr())

    def test_a_value_beyond_the_float_range_keeps_the_parameter(self):
        self.assertIsNone(self.call("set_param", {"key": "angle", "value": 30}))
        self.assertIsNone(self.call("set_param", {"key": "angle", "value": 1e39}))
        self.assertEqual(self.call("get_all_params")["angle"], 30.0)
        self.assertIn('"angle": 30.0,', self.settings_file_when(lambda text: '"angle": 30.0,' in text))


class StoredState(ProgramTestCase):
    def test_parameters_and_presets_survive_a_restart(self):
        self.assertIsNone(self.call("set_param", {"key": "angle", "value": 30}))
        self.assertIsNone(self.call("set_param", {"key": "bypass", "value": 1}))
        self.assertIsNone(self.call("save_preset", {"name": "WIDE"}))
        self.assertIsNone(self.call("set_param", {"key": "expansion", "value": 0.25}))
        settings = self.settings_file_when(lambda text: '"expansion": 0.25,' in text)
        self.assertTrue(settings.startswith('{\n  "angle": 30.0,\n  "distance": 0.6,\n  "expansion": 0.25,'))
        self.assertTrue(settings.endswith('\n  "mid_comp_amount": 0.0\n}'))
        presets = json.loads(self.read_data_file("presets.json"))
        self.assertEqual(presets, {"WIDE": dict(DEFAULTS, angle=30.0, bypass=True)})

        self.window.restart()
        expected = dict(DEFAULTS, angle=30.0, bypass=True, expansion=0.25)
        self.assertEqual(self.call("get_all_params"), expected)
        self.assertEqual(self.call("list_presets"), ["WIDE"])
        self.assertEqual(self.call("load_preset", {"name": "WIDE"}),
                         dict(DEFAULTS, angle=30.0, bypass=True))
        self.assertIsNone(self.call("load_preset", {"name": "wide"}))

    def test_the_last_value_of_a_drag_reaches_the_settings_file_on_its_own(self):
        values = [10 + step * 0.25 for step in range(141)]
        self.drag("angle", values)
        self.assertEqual(self.call("get_all_params")["angle"], 45.0)
        self.assertIn('"angle": 45.0,', self.settings_file_when(lambda text: '"angle": 45.0,' in text))

    def test_the_last_value_of_a_drag_reaches_the_settings_file_when_the_window_closes(self):
        pids = self.window.program_pids("orvane")
        self.drag("distance", [0.3 + step * 0.01 for step in range(121)])
        self.window.close_window()  # at once: the program is still to write the last value
        deadline = time.monotonic() + 20
        while any(harness.process_alive(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(any(harness.process_alive(pid) for pid in pids), "the program did not end")
        self.assertIn('"distance": 1.5,', self.read_data_file("settings.json"))

    def test_the_queue_survives_a_restart(self):
        track = os.path.join(self.window.folders.root, "tone.flac")
        tone_file(track, 1, rate=44100)
        missing = os.path.join(self.window.folders.root, "gone.wav")
        self.assertEqual(self.call("add_to_queue", {"paths": [track]}), [track])
        self.assertEqual(json.loads(self.read_data_file("queue.json")), [track])
        self.write_data_file("queue.json", json.dumps([missing, track]))

        self.window.restart()
        info = self.call("get_playback_info")
        self.assertEqual([entry["path"] for entry in info["queue"]], [track])
        self.assertEqual(info["current_index"], 0)
        self.assertIs(info["is_playing"], False)
        self.assertIs(info["has_track"], True)

    def test_a_broken_presets_file_is_kept_aside(self):
        self.write_data_file("presets.json", '{"MINE": {"angle": 30}')
        self.window.restart()
        self.window.wait_for_stderr("[ORVANE] presets.json could not be read")
        self.assertEqual(self.call("list_presets"), [])
        self.assertFalse(os.path.exists(self.data_file("presets.json")))
        kept = glob.glob(self.data_file("presets.json.broken-*"))
        self.assertEqual(len(kept), 1)
        with open(kept[0]) as f:
            self.assertEqual(f.read(), '{"MINE": {"angle": 30}')

    def test_the_debug_log_gets_a_header_at_every_start(self):
        log_path = os.path.join(self.window.folders.tmp, "orvane_debug.log")
        self.window.wait_for_stderr("[ORVANE] Log file: " + log_path)
        self.window.restart()
        self.window.wait_for_stderr("[ORVANE] Log file: " + log_path)
        with open(log_path, encoding="utf-8") as f:
            log = f.read()
        self.assertEqual(log.count("========== ORVANE 1.0.0 — "), 2)


class WithoutHome(ProgramTestCase):
    """Started as some launchers and services start programs: no HOME and no XDG folders."""

    unset_variables = ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")

    def test_the_page_shows_and_the_stored_files_report_their_unknown_path(self):
        self.window.wait_for("return performance.getEntriesByName('orvane-ready').length > 0")
        self.assertEqual(self.window.execute("return document.getElementById('val-angle').textContent"),
                         "22.5°")
        self.window.wait_for_stderr("[ORVANE] presets path error: unknown path\n")
        self.assertIn("the page keeps what it stores for this run only", self.window.stderr())
        self.assertEqual(self.window.execute("localStorage.setItem('probe', 'kept'); return localStorage.getItem('probe')"),
                         "kept")

        before = self.window.stderr().count("[ORVANE] presets path error: unknown path\n")
        self.assertIsNone(self.call("save_preset", {"name": "WIDE"}))
        self.assertEqual(self.window.stderr().count("[ORVANE] presets path error: unknown path\n"), before + 1)
        self.assertIsNone(self.call("set_param", {"key": "angle", "value": 30}))
        self.window.wait_for_stderr("[ORVANE] settings path error: unknown path\n")
        self.assertEqual(self.call("list_presets"), ["WIDE"])
        self.assertEqual(self.call("get_all_params")["angle"], 30.0)


class Page(ProgramTestCase):
    def test_the_playlist_panel_widens_the_window(self):
        self.assertIsNone(self.call("toggle_playlist_panel", {"open": True}))
        self.window.wait_for("return window.innerWidth === 1060")
        self.assertIsNone(self.call("toggle_playlist_panel", {"open": False}))
        self.window.wait_for("return window.innerWidth === 760")

    def test_window_has_its_title_size_and_limits(self):
        own = self.window.x_window_id("ORVANE_DESKTOP")
        hints = self.window.x("xprop", "-id", own, "WM_NORMAL_HINTS")
        self.assertIn("minimum size: 760 by 580", hints)
        self.assertIn("maximum size: 1060 by 580", hints)
        self.assertEqual(self.window.execute("return [window.innerWidth, window.innerHeight]"), [760, 580])
        self.assertEqual(self.window.title(), "ORVANE")

    def test_page_shows_the_parameters_and_toggles_bypass(self):
        self.window.wait_for("return performance.getEntriesByName('orvane-ready').length > 0")
        self.assertEqual(self.window.execute("return document.getElementById('val-angle').textContent"),
                         "22.5°")
        self.window.execute("document.getElementById('bypass-btn').click()")
        self.window.wait_for("return document.getElementById('bypass-btn').classList.contains('bypassed')")
        self.assertIs(self.call("get_all_params")["bypass"], True)

    def test_page_starts_the_audio_on_load(self):
        self.window.wait_for_stderr("[ORVANE] start_stream called — in=None out=None")
        self.window.wait_for_stderr("[ORVANE] start_stream — done")

    def test_screenshot_shows_the_page(self):
        self.window.wait_for("return performance.getEntriesByName('orvane-ready').length > 0")
        width, height, rows = harness.decode_png(self.window.screenshot())
        self.assertEqual((width, height), (760, 580))
        colours = {pixel for row in rows[::4] for pixel in row[::4]}
        self.assertGreater(len(colours), 2, "the page painted nothing")
        self.assertIn((0x09, 0x0E, 0x0A), colours)  # the page's background


if __name__ == "__main__":
    unittest.main()
