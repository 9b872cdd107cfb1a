"""The canvases' pictures (the cancellation field and the seven knobs) against reference images
kept in tests/ui/reference/, for a table of fixed model states, on the test clock
(page_harness.py), so the animation time and the smoothed values are the same in every run.

A picture matches its reference when every channel (red, green, blue, opacity) of every pixel
is within CHANNEL_TOLERANCE of it, apart from at most EDGE_SHARE of the canvas's pixels, which
may differ by more: the antialiased edges of paths whose coverage the rasteriser rounds a little
differently when the same shapes are drawn in another order or from a cached layer. A change of
a colour, an opacity, a line width or a position changes far more pixels than that.

ORVANE_WRITE_REFERENCE=1 writes the references from the page as it draws now, instead of
comparing against them.
"""
import base64
import os
import struct
import unittest
import zlib

import page_harness

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE_DIR = os.path.join(HERE, "reference")
CHANNEL_TOLERANCE = 3
EDGE_SHARE = 0.002
FRAME_MS = 50  # each frame the largest step: the smoothing settles within the frames below

KNOBS = ["angle", "distance", "expansion", "clarity", "v_bass_freq", "v_bass_weight", "mid_comp_amount"]

# name: (program's parameters at start-up, polled sub-bass level, frames after the first)
STATES = {
    "default": ({}, 0.0, 40),
    "narrow_near_dim_warm": ({"angle": 10, "distance": 0.3, "expansion": 0, "clarity": -6, "mode": 0}, 0.0, 40),
    "wide_far_bright_cool": ({"angle": 45, "distance": 1.5, "expansion": 1, "clarity": 6, "mode": 1,
                              "v_bass_on": True, "v_bass_freq": 150, "v_bass_weight": 1.0,
                              "mid_comp_on": True, "mid_comp_amount": 1.0}, 1.0, 40),
    "mid_far_bright_level": ({"angle": 30, "distance": 1.0, "expansion": 1, "clarity": 0, "mode": 1,
                              "v_bass_on": True, "v_bass_freq": 40, "v_bass_weight": 0.0}, 1.0, 53),
    "near_dim_cool_level": ({"angle": 17, "distance": 0.45, "expansion": 0, "clarity": 6, "mode": 0,
                             "mid_comp_on": True, "mid_comp_amount": 0.5}, 1.0, 67),
    "far_warm_half_level": ({"angle": 40, "distance": 1.2, "expansion": 0.75, "clarity": -6, "mode": 1},
                            0.5, 71),
    "near_level_ends": ({"angle": 25, "distance": 0.8, "expansion": 0.3, "clarity": -2, "mode": 0}, 1.0, 90),
}

# Runs args[1] frames args[0] ms apart, each after one step of the clock.
FRAMES = """
return (async () => {
  for (let i = 0; i < args[1]; i++) {
    await test.advance(args[0]);
    await test.animationFrame();
  }
})();
"""

# [width, height, base64 of the canvas's RGBA pixels] of the canvas args[0].
PIXELS = """
const c = doc.getElementById(args[0]);
const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let text = '';
for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
return [c.width, c.height, win.btoa(text)];
"""


def write_png(path, width, height, rgba):
    """An 8-bit RGBA PNG, each row unfiltered."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    stride = 4 * width
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def read_png(path):
    with open(path, "rb") as f:
        width, height, rows = page_harness.harness.decode_png(f.read(), alpha=True)
    return width, height, bytes(c for row in rows for pixel in row for c in pixel)


def differences(picture, reference):
    """(pixels off by more than the tolerance, the largest channel difference)."""
    off, largest = 0, 0
    for i in range(0, len(reference), 4):
        d = max(abs(picture[i + k] - reference[i + k]) for k in range(4))
        if d > CHANNEL_TOLERANCE:
            off += 1
        largest = max(largest, d)
    return off, largest


class Pictures(page_harness.PageTestCase):
    def pictures(self, params, level, frames):
        """{canvas id: (width, height, RGBA bytes)} once the state has been drawn."""
        page = self.load(answers={"get_all_params": params, "get_vbass_level": level})
        page.advance(1000)
        page.animation_frame()  # the first frame steps by zero
        page.run(FRAMES, FRAME_MS, frames)
        self.assertEqual(page.errors(), [])
        shots = {}
        for canvas in ["wave-canvas"] + ["knob-" + k for k in KNOBS]:
            width, height, data = page.run(PIXELS, canvas)
            shots[canvas] = (width, height, base64.b64decode(data))
        return shots

    def test_every_canvas_draws_its_reference_picture(self):
        writing = os.environ.get("ORVANE_WRITE_REFERENCE") == "1"
        if writing:
            os.makedirs(REFERENCE_DIR, exist_ok=True)
        for name, (params, level, frames) in STATES.items():
            shots = self.pictures(params, level, frames)
            for canvas, (width, height, data) in shots.items():
                path = os.path.join(REFERENCE_DIR, f"{name}.{canvas}.png")
                if writing:
                    write_png(path, width, height, data)
                    continue
                with self.subTest(state=name, canvas=canvas):
                    ref_width, ref_height, reference = read_png(path)
                    self.assertEqual((width, height), (ref_width, ref_height))
                    off, largest = differences(data, reference)
                    self.assertLessEqual(off, EDGE_SHARE * width * height,
                                         f"{off} pixels differ, by up to {largest}")


if __name__ == "__main__":
    unittest.main()
