"""The preset bar's order of commands and its timers, on the test clock (page_harness.py)."""
import unittest

import page_harness
from page_harness import HOLD, Fail

DEFAULTS = {"angle": 22.5, "distance": 0.6, "expansion": 0.5, "clarity": 0.0, "mode": 0,
            "bypass": False, "head_size": 1, "v_bass_on": False, "v_bass_freq": 80.0,
            "v_bass_weight": 0.35, "mid_comp_on": False, "mid_comp_amount": 0.0}


POLLS = ("get_clip_status", "get_vbass_level")

# Where each element of the preset bar stands, and how wide it is.
BAR_BOXES = """
return [...doc.getElementById('preset-bar').children].map((e) => {
  const box = e.getBoundingClientRect();
  return [e.id, box.left, box.width];
});
"""


def after(page, start):
    """The calls since the `start`th, without the meter polls."""
    return [(c["command"], c["args"]) for c in page.calls()[start:] if c["command"] not in POLLS]


class PresetBar(page_harness.PageTestCase):
    def load_with(self, names, **answers):
        page = self.load(answers={"list_presets": names, **answers})
        return page, len(page.calls())

    def test_loading_shows_every_value_and_sends_no_parameter(self):
        loud = {"angle": 40.0, "distance": 1.0, "expansion": 1.0, "clarity": 3.0, "mode": 1, "bypass": True,
                "head_size": 0, "v_bass_on": True, "v_bass_freq": 100.0, "v_bass_weight": 0.5,
                "mid_comp_on": True, "mid_comp_amount": 0.25}
        page, start = self.load_with(["A", "B"], load_preset=loud)
        self.assertEqual(page.text("preset-name-btn"), "A")
        page.click("preset-next")
        self.assertEqual(after(page, start), [("load_preset", {"name": "B"})])
        texts = {i: page.text("val-" + i) for i in ("angle", "distance", "expansion", "clarity", "v_bass_freq",
                                                     "v_bass_weight", "mid_comp_amount")}
        self.assertEqual(texts, {"angle": "40.0°", "distance": "2.00 m", "expansion": "100%",
                                 "clarity": "+3.0 dB", "v_bass_freq": "100 Hz", "v_bass_weight": "50%",
                                 "mid_comp_amount": "+1.0 dB"})
        for element, name in [("bypass-btn", "bypassed"), ("mode-far", "active"), ("head-s", "active"),
                              ("vbass-on-btn", "active"), ("mid-amount-col", "enabled")]:
            self.assertIn(name, page.classes(element), element)
        self.assertEqual(page.text("preset-name-btn"), "B")
        page.click("preset-prev")
        page.click("preset-prev")  # wraps around
        self.assertEqual([a["name"] for _, a in after(page, start)[1:]], ["A", "B"])

    def test_a_missing_preset_changes_no_control(self):
        page, start = self.load_with(["A", "B"], load_preset=None)
        page.click("preset-next")
        self.assertEqual(page.text("preset-name-btn"), "B")
        self.assertEqual(page.text("val-angle"), "22.5°")

    def test_a_failed_first_read_shows_init_and_the_arrows_do_nothing(self):
        page, start = self.load_with(Fail("no presets"))
        self.assertEqual(page.text("preset-name-btn"), "INIT")
        self.assertEqual(page.run("return doc.getElementById('preset-delete-btn').style.visibility;"), "hidden")
        page.click("preset-next")
        page.click("preset-prev")
        page.click("preset-delete-btn")
        self.assertEqual(after(page, start), [])

    def test_save_stores_then_rereads_and_flashes_once(self):
        page, start = self.load_with(["A", "B"])
        page.click("preset-next")
        page.click("preset-save-btn")
        self.assertEqual(after(page, start)[1:], [("save_preset", {"name": "B"}), ("list_presets", {})])
        self.assertEqual(page.text("preset-save-btn"), "SAVED")
        self.assertIn("saved", page.classes("preset-save-btn"))
        page.advance(600)
        page.click("preset-save-btn")  # a second save within the flash starts the flash again
        page.advance(700)
        self.assertEqual(page.text("preset-save-btn"), "SAVED")
        page.advance(499)
        self.assertEqual(page.text("preset-save-btn"), "SAVED")
        page.advance(1)
        self.assertEqual(page.text("preset-save-btn"), "SAVE")
        self.assertNotIn("saved", page.classes("preset-save-btn"))

    def test_a_failed_save_reads_error_and_keeps_the_list(self):
        page, start = self.load_with(["A", "B"], save_preset=Fail("disk full"))
        page.click("preset-next")
        page.click("preset-save-btn")
        self.assertEqual(page.text("preset-save-btn"), "ERROR")
        self.assertEqual(page.text("preset-name-btn"), "B")
        page.advance(1499)
        self.assertEqual(page.text("preset-save-btn"), "ERROR")
        page.advance(1)
        self.assertEqual(page.text("preset-save-btn"), "SAVE")

    def test_nothing_in_the_bar_moves_while_the_save_button_flashes(self):
        for answers, flash, ms in [({}, "SAVED", 1200), ({"save_preset": Fail("disk full")}, "ERROR", 1500)]:
            with self.subTest(flash=flash):
                page, _ = self.load_with(["A", "B"], **answers)
                before = page.run(BAR_BOXES)
                page.click("preset-save-btn")
                self.assertEqual(page.text("preset-save-btn"), flash)
                self.assertEqual(page.run(BAR_BOXES), before)
                page.advance(ms)
                self.assertEqual(page.text("preset-save-btn"), "SAVE")
                self.assertEqual(page.run(BAR_BOXES), before)

    def test_saving_the_first_preset_shows_it(self):
        page, start = self.load_with([])
        self.assertEqual(page.run("return doc.getElementById('preset-delete-btn').style.visibility;"), "hidden")
        page.answer("list_presets", ["INIT"])
        page.click("preset-save-btn")
        self.assertEqual(after(page, start), [("save_preset", {"name": "INIT"}), ("list_presets", {})])
        self.assertEqual(page.run("return doc.getElementById('preset-delete-btn').style.visibility;"), "")

    def start_rename(self, page, text):
        page.click("preset-name-btn")
        page.run("const i = doc.getElementById('preset-rename-input'); i.value = args[0];", text)

    def blur_input(self, page):
        page.run("doc.getElementById('preset-rename-input').dispatchEvent(new FocusEvent('blur'));")

    def input_shown(self, page):
        return page.run("return doc.getElementById('preset-rename-input').style.display === 'block' &&"
                        " doc.getElementById('preset-name-btn').style.display === 'none';")

    def test_save_right_after_the_input_lost_the_focus_confirms_the_name(self):
        page, start = self.load_with(["A"])
        self.start_rename(page, "  new one ")
        self.assertTrue(self.input_shown(page))
        self.blur_input(page)  # a click on SAVE takes the focus first
        page.advance(149)
        page.answer("list_presets", ["A", "NEW ONE"])
        page.click("preset-save-btn")
        self.assertEqual(after(page, start), [("save_preset", {"name": "NEW ONE"}), ("list_presets", {})])
        self.assertEqual(page.text("preset-name-btn"), "NEW ONE")
        self.assertFalse(self.input_shown(page))
        page.advance(1)
        self.assertEqual(page.text("preset-name-btn"), "NEW ONE")

    def test_losing_the_focus_abandons_the_name_after_its_grace(self):
        page, start = self.load_with(["A"])
        self.start_rename(page, "other")
        self.blur_input(page)
        page.advance(149)
        self.assertTrue(self.input_shown(page))
        page.advance(1)
        self.assertFalse(self.input_shown(page))
        self.assertEqual(page.text("preset-name-btn"), "A")
        self.assertEqual(after(page, start), [])

    def test_a_rename_started_soon_after_the_last_one_ended_keeps_going(self):
        # The input of the rename that ended lost the focus; its grace ends 150 ms later.
        for key in ("Escape", "Enter"):
            with self.subTest(key=key):
                page, start = self.load_with(["A"])
                self.start_rename(page, "first")
                page.run("doc.getElementById('preset-rename-input')"
                         ".dispatchEvent(new KeyboardEvent('keydown', { key: args[0], cancelable: true }));", key)
                self.blur_input(page)
                page.advance(100)
                self.start_rename(page, "second")
                page.advance(100)
                self.assertTrue(self.input_shown(page))
                page.click("preset-save-btn")
                self.assertEqual(after(page, start)[-2:], [("save_preset", {"name": "SECOND"}), ("list_presets", {})])

    def test_arrows_and_delete_while_renaming_only_cancel(self):
        page, start = self.load_with(["A", "B"])
        for button in ("preset-next", "preset-prev", "preset-delete-btn"):
            with self.subTest(button=button):
                self.start_rename(page, "X")
                page.click(button)
                self.assertFalse(self.input_shown(page))
                self.assertEqual(page.text("preset-name-btn"), "A")
        self.assertEqual(after(page, start), [])

    def test_keys_in_the_name_input(self):
        page, start = self.load_with(["A"])
        self.start_rename(page, "x")
        page.run("const i = doc.getElementById('preset-rename-input');"
                 "i.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));")
        self.assertFalse(self.input_shown(page))
        self.start_rename(page, "mine")
        prevented = page.run("const e = new KeyboardEvent('keydown', { key: 'Enter', cancelable: true });"
                             "doc.getElementById('preset-rename-input').dispatchEvent(e); return e.defaultPrevented;")
        self.assertTrue(prevented)
        self.assertEqual(after(page, start), [("save_preset", {"name": "MINE"}), ("list_presets", {})])
        self.assertEqual(page.text("preset-name-btn"), "A", "MINE is not in the list answered")

    def test_delete_rereads_and_loads_the_preset_now_shown(self):
        page, start = self.load_with(["A", "B", "C"], load_preset=DEFAULTS)
        page.click("preset-next")
        page.click("preset-next")
        page.answer("list_presets", ["A", "B"])
        page.click("preset-delete-btn")
        self.assertEqual(after(page, start)[2:], [("delete_preset", {"name": "C"}), ("list_presets", {}),
                                                  ("load_preset", {"name": "B"})])
        self.assertEqual(page.text("preset-name-btn"), "B")
        page.answer("list_presets", [])
        page.click("preset-delete-btn")
        self.assertEqual(after(page, start)[5:], [("delete_preset", {"name": "B"}), ("list_presets", {})])
        self.assertEqual(page.text("preset-name-btn"), "INIT")

    def test_a_held_load_shows_the_name_only_with_its_answer(self):
        page, start = self.load_with(["A", "B"], load_preset=HOLD)
        page.click("preset-next")
        self.assertEqual(page.text("preset-name-btn"), "A")
        page.release(start, dict(DEFAULTS, angle=10.0))
        self.assertEqual(page.text("preset-name-btn"), "B")
        self.assertEqual(page.text("val-angle"), "10.0°")


if __name__ == "__main__":
    unittest.main()
