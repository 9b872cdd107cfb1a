"""The page's start-up, meter polls, focus and visibility tracking and its life without the
window bridge, on the test clock (page_harness.py)."""
import unittest

import page_harness

EPOCH_MS = 1700000000000  # the test page's Date.now() at clock 0

DEFAULT_TEXTS = {"val-angle": "22.5°", "val-distance": "0.60 m", "val-expansion": "50%",
                 "val-clarity": "+0.0 dB", "val-v_bass_freq": "80 Hz", "val-v_bass_weight": "35%",
                 "val-mid_comp_amount": "0.0 dB"}


def commands(calls):
    return [c["command"] for c in calls]


class StartUp(page_harness.PageTestCase):
    def test_parameters_are_asked_for_after_the_stream_start_and_shown_silently(self):
        # The stream start is held too: its answer would let the device lists be asked for.
        page = self.load(answers={"list_presets": ["A"], "get_all_params": page_harness.HOLD,
                                  "start_stream": page_harness.HOLD})
        calls = page.calls()
        self.assertIn("start_stream", commands(calls))
        start = calls[commands(calls).index("start_stream")]
        self.assertEqual(start["args"], {"inputName": None, "outputName": None})
        self.assertLess(commands(calls).index("start_stream"), commands(calls).index("get_all_params"))
        self.assertEqual(calls[-1]["command"], "get_all_params", "nothing follows until its answer")
        self.assertTrue(all(c["at"] == 0 for c in calls))
        self.assertEqual(page.run("return test.listening('window-focus') + test.listening('window-blur');"), 0)

        page.advance(1000)  # no poll runs before the answer
        self.assertEqual(len(page.calls()), len(calls))
        page.release(len(calls) - 1, {"angle": 30.0, "distance": 0.6, "mode": 1, "bypass": True,
                                      "head_size": 2, "v_bass_on": True, "mid_comp_amount": 1.0,
                                      "not_a_parameter": 5})
        self.assertEqual(page.text("val-angle"), "30.0°")
        self.assertEqual(page.text("val-distance"), "1.20 m")
        self.assertEqual(page.text("val-mid_comp_amount"), "+4.0 dB")
        self.assertIn("bypassed", page.classes("bypass-btn"))
        self.assertIn("active", page.classes("mode-far"))
        self.assertNotIn("active", page.classes("mode-near"))
        self.assertEqual([("active" in page.classes(i)) for i in ("head-s", "head-m", "head-l")],
                         [False, False, True])
        self.assertIn("active", page.classes("vbass-on-btn"))
        self.assertIn("enabled", page.classes("vbass-freq-col"))
        self.assertNotIn("enabled", page.classes("mid-amount-col"))
        after = page.calls()[len(calls):]
        self.assertEqual(commands(after), ["list_presets"])
        self.assertEqual(page.run("return test.listening('window-focus') + test.listening('window-blur');"), 2)

        # The polls start with the answer; their first ticks come one period later.
        start_at = page.now()
        page.advance(49)
        self.assertEqual(commands(page.calls()[len(calls) + 1:]), [])
        page.advance(1)
        self.assertEqual([(c["command"], c["at"] - start_at) for c in page.calls()[len(calls) + 1:]],
                         [("get_vbass_level", 50)])
        self.assertNotIn("set_param", commands(page.calls()))

    def test_the_first_three_commands_at_load(self):
        page = self.load(answers={"get_all_params": page_harness.HOLD})
        self.assertEqual([(c["command"], c["args"]) for c in page.calls()[:3]],
                         [("get_platform", {}), ("start_stream", {"inputName": None, "outputName": None}),
                          ("get_all_params", {})])

    def test_a_failed_parameter_read_leaves_the_defaults_and_the_page_goes_on(self):
        page = self.load(answers={"get_all_params": page_harness.Fail("the program is busy")})
        for element, text in DEFAULT_TEXTS.items():
            self.assertEqual(page.text(element), text, element)
        page.advance(250)
        self.assertIn("get_clip_status", commands(page.calls()))
        self.assertIn("list_presets", commands(page.calls()))
        self.assertEqual(page.errors(), [])

    def test_values_are_shown_with_their_texts(self):
        cases = [
            ({}, DEFAULT_TEXTS),
            ({"angle": 10.0, "expansion": 0.254, "v_bass_freq": 150.0, "v_bass_weight": 1.0},
             {"val-angle": "10.0°", "val-expansion": "25%", "val-v_bass_freq": "150 Hz",
              "val-v_bass_weight": "100%"}),
            ({"distance": 0.6, "mode": 1}, {"val-distance": "1.20 m"}),
            ({"distance": 1.5, "mode": 1}, {"val-distance": "3.00 m"}),
            ({"distance": 0.3, "mode": 0}, {"val-distance": "0.30 m"}),
            ({"clarity": -0.03}, {"val-clarity": "-0.0 dB"}),
            ({"clarity": 0.0}, {"val-clarity": "+0.0 dB"}),
            ({"clarity": -6.0}, {"val-clarity": "-6.0 dB"}),
            ({"clarity": 6.0}, {"val-clarity": "+6.0 dB"}),
            ({"mid_comp_amount": 0.012}, {"val-mid_comp_amount": "0.0 dB"}),
            ({"mid_comp_amount": 0.5}, {"val-mid_comp_amount": "+2.0 dB"}),
            ({"mid_comp_amount": 1.0}, {"val-mid_comp_amount": "+4.0 dB"}),
            # Values outside a range are shown at its end.
            ({"angle": 60.0, "distance": 0.1, "v_bass_freq": -5}, {"val-angle": "45.0°",
             "val-distance": "0.30 m", "val-v_bass_freq": "40 Hz"}),
            # Values of the wrong kind are left alone.
            ({"angle": "30", "clarity": None}, {"val-angle": "22.5°", "val-clarity": "+0.0 dB"}),
        ]
        for values, texts in cases:
            with self.subTest(values=values):
                page = self.load(answers={"get_all_params": values})
                self.assertEqual({e: page.text(e) for e in texts}, texts)


class MeterPolls(page_harness.PageTestCase):
    def test_polls_never_wait_for_their_previous_answer(self):
        page = self.load(answers={"get_clip_status": page_harness.HOLD,
                                  "get_vbass_level": page_harness.HOLD})
        page.advance(500)
        polls = [(c["command"], c["at"]) for c in page.calls()
                 if c["command"] in ("get_clip_status", "get_vbass_level")]
        self.assertEqual(sorted(polls, key=lambda p: (p[0], p[1])),
                         [("get_clip_status", 250), ("get_clip_status", 500)]
                         + [("get_vbass_level", t) for t in range(50, 501, 50)])

    def test_the_clip_light_shows_the_last_answer(self):
        page = self.load(answers={"get_clip_status": True})
        page.advance(250)
        self.assertIn("clipping", page.classes("clip-led"))
        page.answer("get_clip_status", page_harness.Fail("no engine"))
        page.advance(250)
        self.assertIn("clipping", page.classes("clip-led"), "a failure leaves the light as it was")
        page.answer("get_clip_status", False)
        page.advance(250)
        self.assertNotIn("clipping", page.classes("clip-led"))


class FocusAndVisibility(page_harness.PageTestCase):
    def state(self, page):
        return page.run("return win.__orvaneFocusState();")

    def debug_lines(self, page):
        return [c["args"]["msg"] for c in page.calls("debug_log")]

    def test_focus_sets_the_focus_time_and_blur_does_not(self):
        page = self.load()
        self.assertEqual(self.state(page), {"_windowFocused": True, "_focusedAt": 0,
                                            "waveAnimationPaused": False})
        page.advance(1000)
        page.emit("window-blur")
        self.assertEqual(self.state(page)["_windowFocused"], False)
        self.assertEqual(self.state(page)["_focusedAt"], 0)
        page.advance(1000)
        page.emit("window-focus")
        self.assertEqual(self.state(page)["_windowFocused"], True)
        self.assertEqual(self.state(page)["_focusedAt"], EPOCH_MS + 2000)
        page.advance(3000)
        page.emit("window-blur")
        self.assertEqual(self.state(page)["_focusedAt"], EPOCH_MS + 2000)
        page.emit("window-focus")
        lines = self.debug_lines(page)
        self.assertEqual(len(lines), 4)
        blur, focus_after_blur, _, focus_again = lines
        self.assertIn("blur", blur)
        self.assertIn("fired", blur)
        self.assertIn("focus", focus_after_blur)
        self.assertTrue(focus_after_blur.endswith("_windowFocused was false"), focus_after_blur)
        self.assertTrue(focus_again.endswith("_windowFocused was false"), focus_again)

    def test_a_second_focus_event_names_the_value_it_found(self):
        page = self.load()
        page.emit("window-focus")
        self.assertTrue(self.debug_lines(page)[0].endswith("_windowFocused was true"))

    def test_a_new_default_device_restarts_the_stream_only_five_seconds_after_focus(self):
        page = self.load(answers={"list_input_devices": [], "list_output_devices": [],
                                  "get_default_devices": {"input": "Mic A", "output": "Out A"}})
        starts = lambda: [c["at"] for c in page.calls("start_stream")]  # noqa: E731
        page.advance(4000)  # the watch's first tick at 3000 learns the defaults
        page.emit("window-focus")
        for output, at in [("Out B", 6000), ("Out C", 9000)]:
            page.answer("get_default_devices", {"input": "Mic A", "output": output})
            page.advance(at - page.now())
        self.assertEqual(starts(), [0, 9000], "2 s after the focus: settling; 5 s after: a restart")
        page.emit("window-blur")
        page.answer("get_default_devices", {"input": "Mic A", "output": "Out D"})
        page.advance(3000)
        self.assertEqual(starts(), [0, 9000], "no restart while the window is unfocused")
        page.emit("window-focus")  # at 12000
        page.advance(5500)
        page.set_hidden(True)
        page.set_hidden(False)  # back in sight at 17500: settling again
        for output, at in [("Out E", 18000), ("Out F", 21000), ("Out G", 24000)]:
            page.answer("get_default_devices", {"input": "Mic A", "output": output})
            page.advance(at - page.now())
        self.assertEqual(starts(), [0, 9000, 24000])

    def test_hiding_pauses_the_animation_and_showing_restarts_it(self):
        page = self.load()
        page.set_hidden(True)
        self.assertTrue(self.state(page)["waveAnimationPaused"])
        page.animation_frame()  # the frame that ends the loop
        page.advance(2000)
        page.set_hidden(False)
        state = self.state(page)
        self.assertFalse(state["waveAnimationPaused"])
        self.assertEqual(state["_focusedAt"], EPOCH_MS + 2000)
        self.assertGreaterEqual(page.animation_frame(), 1, "showing requests a frame")

    def test_the_status_dot_pulses_only_while_the_page_is_seen(self):
        page = self.load()
        dot = "return win.getComputedStyle(doc.getElementById('status-dot')).animationPlayState;"
        for hidden, state in [(False, "running"), (True, "paused"), (False, "running")]:
            page.set_hidden(hidden)
            self.assertEqual(page.run(dot), state, f"hidden={hidden}")


class WithoutBridge(page_harness.PageTestCase):
    def test_the_page_runs_with_its_defaults_and_without_errors(self):
        page = self.load(bridge=False)
        page.advance(1000)
        for _ in range(3):
            page.animation_frame()
            page.advance(16)
        page.wait_ready()
        script_errors = [e for e in page.errors()
                         if e["source"].startswith("blob:") or e["source"] in ("", "timer")]
        self.assertEqual(script_errors, [])
        for element, text in DEFAULT_TEXTS.items():
            self.assertEqual(page.text(element), text, element)
        self.assertEqual(page.text("preset-name-btn"), "INIT")
        heights = page.run("return ['header', 'preset-bar', 'wave-section', 'controls', 'device-bar']"
                           ".map((id) => doc.getElementById(id).getBoundingClientRect().height);")
        self.assertEqual(heights, [40, 32, 240, 228, 40])
        # The EXPANSION knob at its default (half way) has its white value dot at the top.
        dot = page.run("const c = doc.getElementById('knob-expansion');"
                       "return [...c.getContext('2d').getImageData(29, 8, 1, 1).data];")
        self.assertEqual(dot, [255, 255, 255, 255])


if __name__ == "__main__":
    unittest.main()
