"""What the knobs and option buttons send, move by move, on the test clock (page_harness.py)."""
import unittest

import page_harness

# Mouse events as the engine delivers them: a press on the canvas, moves and the release on
# the document. args: [canvas id, [[type, clientY, shiftKey], ...]]
_MOUSE = r"""
const canvas = doc.getElementById(args[0]);
for (const [type, y, shift] of args[1]) {
  const target = type === 'mousedown' ? canvas : doc;
  target.dispatchEvent(new win.MouseEvent(type, { bubbles: true, cancelable: true, clientY: y, shiftKey: shift }));
}
"""


def sent(page):
    return [(c["args"]["key"], c["args"]["value"]) for c in page.calls("set_param")]


class KnobsAndButtons(page_harness.PageTestCase):
    def mouse(self, page, canvas, *events):
        page.run(_MOUSE, canvas, [list(e) + [False] * (3 - len(e)) for e in events])

    def test_every_move_sends_one_value_measured_from_the_press(self):
        page = self.load()
        self.mouse(page, "knob-expansion", ("mousedown", 300), ("mousemove", 290), ("mousemove", 280),
                   ("mousemove", 100), ("mousemove", 0), ("mousemove", 310, True), ("mouseup", 310),
                   ("mousemove", 0))
        values = sent(page)
        self.assertEqual([k for k, _ in values], ["expansion"] * 5, "one call a move, none after the release")
        for (_, value), expected in zip(values, [0.56, 0.62, 1.0, 1.0, 0.48]):
            self.assertAlmostEqual(value, expected, places=9)
        self.assertEqual(page.text("val-expansion"), "48%")

    def test_a_double_click_sends_the_default(self):
        page = self.load(answers={"get_all_params": {"distance": 1.5}})
        page.run("doc.getElementById('knob-distance').dispatchEvent(new win.MouseEvent('dblclick', { bubbles: true }));")
        (key, value), = sent(page)
        self.assertEqual(key, "distance")
        self.assertAlmostEqual(value, 0.6, places=9)
        self.assertEqual(page.text("val-distance"), "0.60 m")

    def test_buttons_send_their_values(self):
        page = self.load(answers={"get_all_params": {"bypass": True, "v_bass_on": False}})
        for button in ("bypass-btn", "vbass-on-btn", "mid-on-btn", "mode-far", "mode-near", "head-s",
                       "head-l"):
            page.click(button)
        self.assertEqual(sent(page), [("bypass", 0), ("v_bass_on", 1), ("mid_comp_on", 1), ("mode", 1),
                                      ("mode", 0), ("head_size", 0), ("head_size", 2)])
        self.assertNotIn("bypassed", page.classes("bypass-btn"))
        self.assertIn("enabled", page.classes("vbass-weight-col"))
        self.assertIn("enabled", page.classes("mid-amount-col"))

    def test_a_failed_send_keeps_the_new_value(self):
        page = self.load(answers={"set_param": page_harness.Fail("no such key")})
        page.click("mode-far")
        self.assertEqual(page.text("val-distance"), "1.20 m")
        self.assertIn("active", page.classes("mode-far"))
        self.assertEqual([e for e in page.errors()], [])


if __name__ == "__main__":
    unittest.main()
