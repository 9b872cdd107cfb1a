"""The visualisation in the real program's window (WebKitWebDriver under Xvfb, a private
PulseAudio server): where the speakers and the listener stand and the colour they are drawn in,
read from the canvas's pixels for parameters the program restores at start."""
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402

DEFAULTS = {"angle": 22.5, "distance": 0.6, "expansion": 0.5, "clarity": 0.0, "mode": 0,
            "bypass": False, "head_size": 1, "v_bass_on": False, "v_bass_freq": 80.0,
            "v_bass_weight": 0.35, "mid_comp_amount": 0.0, "mid_comp_on": False}
BACKGROUND = (9, 14, 10)  # "#090E0A"
SPEAKER_Y = 0.08 * 240
SYMBOL_ROW = int(SPEAKER_Y) - 4  # crosses both speaker symbols, and nothing else
FIRST_FRAME = "return performance.getEntriesByName('orvane-first-frame').length > 0"

# Pixels of the canvas: [width, height, the row args[0] as [r, g, b] for each x, and the
# column pair args[1], args[1] + 1 as their summed [r, g, b] for each y].
PIXELS = """
const [rowY, columnX] = arguments;
const c = document.getElementById('wave-canvas');
const ctx = c.getContext('2d');
const rowData = ctx.getImageData(0, rowY, c.width, 1).data;
const columnData = ctx.getImageData(columnX, 0, 2, c.height).data;
const row = [], column = [];
for (let x = 0; x < c.width; x++) row.push([rowData[4 * x], rowData[4 * x + 1], rowData[4 * x + 2]]);
for (let y = 0; y < c.height; y++) {
  const i = 8 * y;
  column.push([columnData[i] + columnData[i + 4], columnData[i + 1] + columnData[i + 5], columnData[i + 2] + columnData[i + 6]]);
}
return [c.width, c.height, row, column];
"""


def lit(pixel):
    """How much of the drawing colour a pixel holds over the background, by its blue."""
    return max(0, pixel[2] - BACKGROUND[2])


def speaker_centres(row):
    """The centres of the two speaker symbols crossing `row` (a pixel row above the speakers'
    point, where nothing else is drawn), left and right of the middle."""
    middle = len(row) // 2
    centres = []
    for xs in (range(0, middle), range(middle, len(row))):
        weight = sum(lit(row[x]) for x in xs)
        centres.append(sum((x + 0.5) * lit(row[x]) for x in xs) / weight)
    return centres


def listener_row(column):
    """The row of the listener marker's dot: the brightest of the middle columns (summed)
    below the speakers."""
    return max(range(int(SPEAKER_Y) + 20, len(column)), key=lambda y: column[y][2])


def drawing_colour(pixel):
    """The colour drawn over the background, from a pixel of the half-transparent symbol fill."""
    alpha = lit(pixel) / (255 - BACKGROUND[2])
    return tuple(round(b + (p - b) / alpha) for p, b in zip(pixel[:2], BACKGROUND[:2]))


class Picture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.binary = os.environ.get("ORVANE_WINDOW_BINARY")
        if not cls.binary:
            raise unittest.SkipTest("ORVANE_WINDOW_BINARY does not name the program to test")
        cls.pulse = PulseServer(sinks=[("orvane_out", "Test Output")])
        cls.pulse.start()

    @classmethod
    def tearDownClass(cls):
        cls.pulse.stop()

    def start_with(self, **params):
        """The program in its window, started with these parameters in its settings."""
        folders = harness.Folders()
        self.addCleanup(folders.remove)
        data = os.path.join(folders.config, "velmarin", "ORVANE DESKTOP")
        os.makedirs(data)
        with open(os.path.join(data, "settings.json"), "w") as f:
            json.dump({**DEFAULTS, **params}, f)
        window = harness.Window(self.binary, env=self.pulse.env(base={}), folders=folders)
        window.start()
        self.addCleanup(window.stop)
        window.wait_for(FIRST_FRAME, timeout=60)  # slow on a loaded machine
        return window

    def settled_pixels(self, window, distance):
        """The symbol row and the listener's column pair, once the listener has glided to
        `distance` (from the middle, where it stands at load)."""
        norm = (distance - 0.3) / 1.2
        window.wait_for(f"return Math.abs(window.__orvaneWaveState().smoothedDistNorm - {norm}) < 0.002",
                        timeout=30)
        width, height, row, column = window.execute(PIXELS, SYMBOL_ROW, 379)
        self.assertEqual((width, height), (760, 240))
        return row, listener_row(column)

    def test_speakers_listener_and_colour_follow_angle_distance_and_clarity(self):
        default_spacing = 0.18 * 760 + (12.5 / 35) * 0.26 * 760
        default_listener = SPEAKER_Y + 0.30 * 240 + 0.25 * (0.88 * 240 - SPEAKER_Y - 0.30 * 240)
        cases = [
            # parameters, speaker spacing (px), listener height (px), drawing colour (R, G)
            ({"angle": 10.0, "distance": 0.3, "clarity": -6.0}, 136.8, SPEAKER_Y + 0.30 * 240, (71, 144)),
            ({"angle": 45.0, "distance": 1.5, "clarity": 6.0}, 334.4, 0.88 * 240, (51, 174)),
            ({}, default_spacing, default_listener, (61, 159)),
        ]
        for params, spacing, listener_y, colour in cases:
            with self.subTest(**params):
                window = self.start_with(**params)
                row, listener = self.settled_pixels(window, {**DEFAULTS, **params}["distance"])
                self.assertAlmostEqual(listener + 0.5, listener_y, delta=1.0)
                left, right = speaker_centres(row)
                self.assertAlmostEqual(right - left, spacing, delta=0.5)
                self.assertAlmostEqual((left + right) / 2, 380, delta=0.5)
                for x in (int(left), int(right)):
                    for drawn, wanted in zip(drawing_colour(row[x]), colour):
                        self.assertAlmostEqual(drawn, wanted, delta=1)  # 8-bit rounding


if __name__ == "__main__":
    unittest.main()
