"""The visualisation on the test clock (page_harness.py): its time step, its smoothing, its
pause while hidden and the level thresholds of the speaker animations."""
import math
import unittest

import page_harness

STATE = "return win.__orvaneWaveState();"
CANVAS_SIZE = "const c = doc.getElementById('wave-canvas'); return [c.width, c.height];"

# Runs args[1] frames args[0] ms apart (the first after one step of the clock).
FRAMES = """
return (async () => {
  for (let i = 0; i < args[1]; i++) {
    await test.advance(args[0]);
    await test.animationFrame();
  }
})();
"""

# The canvas pixels (r, g, b) whose centres lie within args[1]..args[2] px of the point
# args[0], on the side args[3] (-1 left, +1 right) of it.
REGION = """
const [[px, py], inner, outer, side] = args;
const c = doc.getElementById('wave-canvas');
const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
const out = [];
for (let y = Math.max(0, Math.floor(py - outer)); y <= Math.min(c.height - 1, py + outer); y++) {
  for (let x = Math.max(0, Math.floor(px - outer)); x <= Math.min(c.width - 1, px + outer); x++) {
    const dx = x + 0.5 - px, dy = y + 0.5 - py, r = Math.hypot(dx, dy);
    if (r < inner || r > outer || Math.sign(dx) !== side) continue;
    const i = 4 * (y * c.width + x);
    out.push([data[i], data[i + 1], data[i + 2]]);
  }
}
return out;
"""

# The left speaker at the default ANGLE (22.5 degrees) on the 760 by 240 canvas.
DEFAULT_ANGLE_NORM = (22.5 - 10) / 35
LEFT_SPEAKER = (380 - (0.18 + DEFAULT_ANGLE_NORM * 0.26) * 760 / 2, 0.08 * 240)


class WaveTestCase(page_harness.PageTestCase):
    def state(self, page):
        return page.run(STATE)

    def frames(self, page, ms, count=1):
        page.run(FRAMES, ms, count)

    def started(self, **answers):
        """A page whose first animation frame ran at clock 1000 ms."""
        page = self.load(answers=answers)
        self.frames(page, 1000)
        return page


class TimeStep(WaveTestCase):
    def test_the_first_frame_steps_by_zero_and_a_step_is_capped_at_50_ms(self):
        page = self.started()
        state = self.state(page)
        self.assertEqual((state["waveT"], state["lastFrameTime"]), (0, 1000))
        steps = [(16, 0.016), (1000, 0.05), (50, 0.05), (51, 0.05), (1, 0.001)]
        for ms, step in steps:
            with self.subTest(ms=ms):
                before = self.state(page)["waveT"]
                self.frames(page, ms)
                self.assertAlmostEqual(self.state(page)["waveT"] - before, step, places=9)
        self.assertEqual(page.errors(), [])

    def test_hiding_ends_the_loop_and_showing_resumes_it_with_a_zero_step(self):
        page = self.started()
        self.frames(page, 20, 5)
        t = self.state(page)["waveT"]
        page.set_hidden(True)
        self.assertEqual(page.animation_frame(), 1)  # the frame that ends the loop
        self.assertEqual(page.animation_frame(), 0)
        page.advance(5000)
        page.set_hidden(False)
        self.assertEqual(self.state(page)["lastFrameTime"], 0)
        self.frames(page, 0)
        self.assertEqual(self.state(page)["waveT"], t)
        self.frames(page, 16)
        self.assertAlmostEqual(self.state(page)["waveT"] - t, 0.016, places=9)

    def test_showing_the_page_before_its_last_frame_came_keeps_one_loop(self):
        page = self.started()
        page.set_hidden(True)
        page.set_hidden(False)
        for _ in range(3):
            self.assertEqual(page.animation_frame(), 1)

    def test_a_section_that_measures_zero_gives_the_default_canvas(self):
        hide_section = ("document.addEventListener('DOMContentLoaded', () => {"
                        " document.getElementById('wave-section').style.display = 'none'; });")
        cases = [("", [760, 240]), (hide_section, [760, 240])]
        for prelude, size in cases:
            with self.subTest(section_hidden=bool(prelude)):
                page = self.load(prelude=prelude)
                self.assertEqual(page.run(CANVAS_SIZE), size)
                self.assertEqual([self.state(page)["waveW"], self.state(page)["waveH"]], size)
                self.frames(page, 1000, 3)
                self.assertEqual(page.errors(), [])


class Smoothing(WaveTestCase):
    def test_distance_glides_to_its_ring_spacing_and_listener_height(self):
        page = self.started(get_all_params={"distance": 1.5})  # norm 1: spacing 44 px
        state = self.state(page)
        self.assertEqual((state["smoothedDistNorm"], state["smoothedRingSpacing"]), (0.5, 30))
        self.frames(page, 50)  # k = 7 x 0.05 = 0.35
        state = self.state(page)
        self.assertAlmostEqual(state["smoothedDistNorm"], 0.5 + 0.5 * 0.35, places=9)
        self.assertAlmostEqual(state["smoothedRingSpacing"], 30 + 14 * 0.35, places=9)
        self.frames(page, 16, 60)  # about a second at 60 frames per second
        state = self.state(page)
        remaining = 0.65 * (1 - 7 * 0.016) ** 60
        self.assertAlmostEqual(1 - state["smoothedDistNorm"], 0.5 * remaining, places=9)
        self.assertAlmostEqual(44 - state["smoothedRingSpacing"], 14 * remaining, places=9)

    def test_the_level_rises_fast_and_falls_slowly(self):
        page = self.started(get_vbass_level=0.8)  # polled while the clock ran to 1000 ms
        self.assertEqual(self.state(page)["vBassLevel"], 0)
        self.frames(page, 16)  # attack: 20 x 0.016 of the way
        rise = 0.8 * 20 * 0.016
        self.assertAlmostEqual(self.state(page)["vBassLevel"], rise, places=9)
        page.answer("get_vbass_level", 0.0)
        self.frames(page, 50)  # a poll, then release: 3 x 0.05 of the way
        self.assertAlmostEqual(self.state(page)["vBassLevel"], rise * (1 - 3 * 0.05), places=9)
        self.frames(page, 1000)  # the step is capped: the release again
        self.assertAlmostEqual(self.state(page)["vBassLevel"], rise * (1 - 3 * 0.05) ** 2, places=9)


class LevelThresholds(WaveTestCase):
    def picture_at_level(self, level):
        """Regions of the picture at waveT 2.0 s with the level held at `level`: the ripple
        rings' annulus right of the left speaker, and the disc left of it where the side arc
        then has a radius of 3 px."""
        page = self.started(get_vbass_level=level)
        self.frames(page, 50, 40)
        self.assertAlmostEqual(self.state(page)["waveT"], 2.0, places=9)
        self.assertEqual(self.state(page)["vBassLevel"], level)
        ripples = page.run(REGION, LEFT_SPEAKER, 7.5, 29, 1)
        side_arc = page.run(REGION, LEFT_SPEAKER, 1.5, 4.5, -1)
        return ripples, side_arc

    def test_ripples_show_above_0_01_and_side_arcs_above_0_02(self):
        quiet_ripples, quiet_arc = self.picture_at_level(0)
        cases = [(0.01, False, False), (0.015, True, False), (0.025, True, True)]
        for level, ripples_shown, arc_shown in cases:
            with self.subTest(level=level):
                ripples, side_arc = self.picture_at_level(level)
                self.assertEqual(ripples != quiet_ripples, ripples_shown)
                self.assertEqual(side_arc != quiet_arc, arc_shown)


if __name__ == "__main__":
    unittest.main()
