"""The page in the real program's window under Xvfb, driven through WebKitWebDriver, with a
private PulseAudio server: its layout, the knobs and option buttons as a user works them, the
restore at start and the preset bar over the program's own presets.json."""
import json
import math
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402

DEFAULTS = {"angle": 22.5, "distance": 0.6, "expansion": 0.5, "clarity": 0.0, "mode": 0,
            "bypass": False, "head_size": 1, "v_bass_on": False, "v_bass_freq": 80.0,
            "v_bass_weight": 0.35, "mid_comp_on": False, "mid_comp_amount": 0.0}

PAGE_IDS = [
    "clip-led", "bypass-btn", "mode-near", "mode-far", "head-s", "head-m", "head-l", "vbass-on-btn",
    "vbass-freq-col", "vbass-weight-col", "mid-on-btn", "mid-amount-col",
    *[prefix + p for p in ("angle", "distance", "expansion", "clarity", "v_bass_freq",
                           "v_bass_weight", "mid_comp_amount") for prefix in ("knob-", "val-")],
    "wave-section", "wave-canvas",
    "preset-prev", "preset-next", "preset-name-btn", "preset-rename-input", "preset-save-btn",
    "preset-delete-btn",
    "input-select", "output-select",
    "pl-toggle-btn", "playlist-panel", "pl-close-btn", "pl-track-title", "pl-track-meta",
    "pl-format-badge", "pl-sr-badge", "pl-depth-badge", "pl-scrub-track", "pl-scrub-fill",
    "pl-scrub-dot", "pl-time-current", "pl-time-remain", "pl-btn-prev", "pl-btn-stop",
    "pl-btn-play", "pl-btn-next", "pl-btn-loop", "pl-loop-label", "device-bar",
    "drop-feedback", "pl-add-btn", "pl-clear-btn", "pl-queue-list", "pl-empty-hint",
    "help-btn", "help-overlay", "help-close", "help-close-x", "devices-help-section", "update-bar",
    "update-msg", "update-install-btn", "update-dismiss-btn",
]

READY = "return performance.getEntriesByName('orvane-ready').length > 0"
ENTER, ESCAPE, TAB = "\ue007", "\ue00c", "\ue004"


def data_path(folders, name):
    return os.path.join(folders.config, "velmarin", "ORVANE DESKTOP", name)


def write_data_file(folders, name, text):
    os.makedirs(os.path.dirname(data_path(folders, name)), exist_ok=True)
    with open(data_path(folders, name), "w") as f:
        f.write(text)


class PageWindowTestCase(harness.WindowTestCase):
    """The program with its own folders, display and sound server: per test, or per class with
    `one_program_per_class`; `presets` and `settings` (dicts) are written as the program's
    files before it starts. A class with one program gets the presets and the parameters back
    through the program's commands before each test, and the page loaded anew."""

    presets = None
    settings = None

    @staticmethod
    def start_program(owner, binary):
        owner.pulse = PulseServer(sinks=[("orvane_out", "Test Output")])
        owner.pulse.start()
        owner.folders = harness.Folders()
        for name, content in [("presets.json", owner.presets), ("settings.json", owner.settings)]:
            if content is not None:
                write_data_file(owner.folders, name, json.dumps(content))
        owner.window = harness.Window(binary, env=owner.pulse.env(base={}), folders=owner.folders)
        owner.window.start()
        owner.window.wait_for(READY)

    @staticmethod
    def stop_program(owner):
        try:
            harness.WindowTestCase.stop_program(owner)
        finally:
            if getattr(owner, "folders", None) is not None:
                owner.folders.remove()

    def reset_program(self):
        for name in self.call("list_presets"):
            if name not in (self.presets or {}):
                self.call("delete_preset", {"name": name})
        for name, params in (self.presets or {}).items():
            self.put_params(params)
            self.call("save_preset", {"name": name})
        self.put_params(self.settings or DEFAULTS)
        self.window.reload()
        self.window.wait_for(READY)

    def put_params(self, params):
        for key, value in params.items():
            self.call("set_param", {"key": key, "value": float(value)})
        self.assertEqual(self.params(), params)

    def data_file(self, name):
        return data_path(self.folders, name)

    def read_presets(self):
        with open(self.data_file("presets.json")) as f:
            return json.load(f)

    def restart(self):
        self.window.restart()
        self.window.wait_for(READY)

    def params(self):
        return self.call("get_all_params")

    def text(self, element_id):
        return self.window.execute("return document.getElementById(arguments[0]).textContent", element_id)

    def has_class(self, element_id, name):
        return self.window.execute("return document.getElementById(arguments[0]).classList.contains(arguments[1])",
                                   element_id, name)

    def click(self, element_id):
        self.window.execute("document.getElementById(arguments[0]).click()", element_id)

    def centre(self, element_id):
        x, y = self.window.execute("const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                                   "return [r.x + r.width / 2, r.y + r.height / 2];", element_id)
        return round(x), round(y)

    def drag(self, element_id, *offsets, shift=False):
        """Presses the mouse on the element's centre, moves it by each (dx, dy) from there in
        turn and releases it; with `shift` the Shift key is held during the moves."""
        x, y = self.centre(element_id)
        steps = [{"type": "pointerMove", "x": x, "y": y}, {"type": "pointerDown", "button": 0}]
        steps += [{"type": "pointerMove", "x": x + dx, "y": y + dy} for dx, dy in offsets]
        steps.append({"type": "pointerUp", "button": 0})
        sources = [harness.mouse(*steps)]
        if shift:
            keys = [{"type": "pause"}] * len(steps)
            keys[1] = {"type": "keyDown", "value": harness.SHIFT}
            keys[-1] = {"type": "keyUp", "value": harness.SHIFT}
            sources.append(harness.keys(*keys))
        self.window.actions(*sources)

    def double_click(self, element_id):
        x, y = self.centre(element_id)
        self.window.actions(harness.mouse(
            {"type": "pointerMove", "x": x, "y": y}, {"type": "pointerDown", "button": 0},
            {"type": "pointerUp", "button": 0}, {"type": "pointerDown", "button": 0},
            {"type": "pointerUp", "button": 0}))

    def type_keys(self, text):
        steps = []
        for key in text:
            steps += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.window.actions(harness.keys(*steps))

    def canvas_pixel(self, canvas_id, x, y):
        return self.window.execute(
            "const c = document.getElementById(arguments[0]);"
            "return [...c.getContext('2d').getImageData(arguments[1], arguments[2], 1, 1).data];",
            canvas_id, x, y)


class Layout(PageWindowTestCase):
    one_program_per_class = True

    def reset_program(self):
        """Its tests change nothing."""

    def rect(self, element_id):
        return self.window.execute(
            "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height];", element_id)

    def style(self, element_id, prop):
        return self.window.execute(
            "return getComputedStyle(document.getElementById(arguments[0]))[arguments[1]]", element_id, prop)

    def test_regions_fill_the_window_in_their_order_and_heights(self):
        self.assertEqual(self.window.execute("return [window.innerWidth, window.innerHeight]"), [760, 580])
        self.assertEqual(self.rect("app"), [0, 0, 760, 580])
        top = 0
        for region, height in [("header", 40), ("preset-bar", 32), ("wave-section", 240),
                               ("controls", 228), ("device-bar", 40)]:
            with self.subTest(region=region):
                self.assertEqual(self.rect(region), [0, top, 760, height])
            top += height
        self.assertEqual(self.rect("knob-row")[3], 110)
        options = self.rect("options-row")
        self.assertEqual(options[1] + options[3], 540, "the options fill the rest of the controls")
        widths = {p: self.rect(p)[2] for p in ("spatial-panel", "head-panel", "vbass-panel", "mid-panel")}
        self.assertEqual(widths, {"spatial-panel": 140, "head-panel": 118, "vbass-panel": 354, "mid-panel": 148})
        columns = self.window.execute("return [...document.querySelectorAll('#knob-row > *')]"
                                      ".map((c) => c.getBoundingClientRect().width)")
        self.assertEqual(columns, [190, 190, 190, 190])
        for knob, size in [("knob-angle", 58), ("knob-clarity", 58), ("knob-v_bass_freq", 42),
                           ("knob-mid_comp_amount", 42)]:
            self.assertEqual(self.rect(knob)[2:], [size, size], knob)
        label = self.rect("wave-label")
        self.assertEqual(label[:2], [20, 80])
        self.assertEqual(self.style("wave-label", "pointerEvents"), "none")

    def test_nothing_scrolls_and_the_outside_regions_are_hidden(self):
        overflowing = self.window.execute(
            "return ['html', 'body', '#app', '#header', '#preset-bar', '#wave-section', '#controls',"
            " '#device-bar'].filter((s) => { const e = document.querySelector(s);"
            " return e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth; })")
        self.assertEqual(overflowing, [])
        self.assertEqual(self.style("playlist-panel", "visibility"), "hidden")
        self.assertEqual(self.rect("playlist-panel"), [760, 0, 300, 580])
        self.assertEqual(self.style("help-overlay", "display"), "none")
        self.assertEqual(self.style("help-overlay", "zIndex"), "100")
        self.assertEqual(self.style("update-bar", "display"), "none")
        self.assertEqual(self.style("update-bar", "zIndex"), "9999")
        self.assertEqual(self.style("update-bar", "height"), "36px")

    def test_every_element_the_script_looks_up_is_in_the_page(self):
        missing = self.window.execute("return arguments[0].filter((id) => !document.getElementById(id))",
                                      PAGE_IDS)
        self.assertEqual(missing, [])

    def test_the_document_rules(self):
        self.assertEqual(self.window.title(), "ORVANE")
        self.assertEqual(self.window.execute("return document.documentElement.lang"), "en")
        self.assertEqual(self.window.execute("return document.characterSet"), "UTF-8")
        self.assertIn("Courier New", self.style("val-angle", "fontFamily"))
        self.assertIn("Courier New", self.style("preset-name-btn", "fontFamily"))
        self.assertIn("Segoe UI", self.window.execute("return getComputedStyle(document.body).fontFamily"))
        self.assertEqual(self.window.execute("const s = getComputedStyle(document.body);"
                                             "return s.userSelect || s.webkitUserSelect"), "none")
        self.assertEqual(self.window.execute("return document.querySelectorAll('img, link, iframe').length"), 0)
        self.assertEqual(self.style("tagline", "textTransform"), "uppercase")

    def test_the_context_menu_never_opens(self):
        prevented = self.window.execute(
            "return ['header', 'wave-canvas', 'knob-angle', 'preset-name-btn', 'device-bar', 'playlist-panel']"
            ".map((id) => { const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });"
            " document.getElementById(id).dispatchEvent(e); return e.defaultPrevented; })")
        self.assertEqual(prevented, [True] * 6)


class Knobs(PageWindowTestCase):
    one_program_per_class = True

    def test_a_drag_sends_the_value_the_program_then_reports(self):
        self.drag("knob-angle", (0, -25), (0, -50))
        # 50 px up at 0.006 a pixel from 22.5 (norm 12.5/35): norm + 0.3.
        self.assertAlmostEqual(self.params()["angle"], 10 + (12.5 / 35 + 0.3) * 35, places=4)
        self.assertEqual(self.text("val-angle"), "33.0°")
        self.drag("knob-expansion", (0, 30))
        self.assertAlmostEqual(self.params()["expansion"], 0.5 - 30 * 0.006, places=5)
        self.assertEqual(self.text("val-expansion"), "32%")

    def test_far_drags_end_at_the_range_and_shift_drags_finely(self):
        self.drag("knob-clarity", (0, -200), (0, -260))
        self.assertEqual(self.params()["clarity"], 6.0)
        self.assertEqual(self.text("val-clarity"), "+6.0 dB")
        self.drag("knob-clarity", (0, 200))
        self.assertEqual(self.params()["clarity"], -6.0)
        self.drag("knob-distance", (0, -50), shift=True)
        self.assertAlmostEqual(self.params()["distance"], 0.6 + 50 * 0.002 * 1.2, places=5)

    def test_a_double_click_resets_the_knob_to_its_default(self):
        self.drag("knob-distance", (0, -60))
        self.assertNotAlmostEqual(self.params()["distance"], 0.6, places=3)
        self.double_click("knob-distance")
        self.assertAlmostEqual(self.params()["distance"], 0.6, places=6)
        self.assertEqual(self.text("val-distance"), "0.60 m")

    def test_far_shows_twice_the_distance_and_sends_only_the_mode(self):
        self.click("mode-far")
        self.assertEqual(self.text("val-distance"), "1.20 m")
        params = self.params()
        self.assertEqual((params["mode"], params["distance"]), (1, 0.6))
        self.assertTrue(self.has_class("mode-far", "active"))
        self.assertFalse(self.has_class("mode-near", "active"))
        self.click("mode-near")
        self.assertEqual(self.text("val-distance"), "0.60 m")
        self.assertEqual(self.params()["mode"], 0)

    def test_head_size_buttons(self):
        for button, value in [("head-s", 0), ("head-l", 2), ("head-m", 1)]:
            self.click(button)
            self.assertEqual(self.params()["head_size"], value)
            active = [b for b in ("head-s", "head-m", "head-l") if self.has_class(b, "active")]
            self.assertEqual(active, [button])

    def test_sub_knobs_work_only_while_sub_is_on(self):
        self.drag("knob-v_bass_freq", (0, -40))
        self.assertEqual(self.params()["v_bass_freq"], 80.0)
        self.click("vbass-on-btn")
        self.assertIs(self.params()["v_bass_on"], True)
        self.assertTrue(self.has_class("vbass-freq-col", "enabled"))
        self.drag("knob-v_bass_freq", (0, -40))
        self.assertAlmostEqual(self.params()["v_bass_freq"], 80 + 40 * 0.006 * 110, places=4)
        self.click("vbass-on-btn")
        self.assertIs(self.params()["v_bass_on"], False)
        self.assertFalse(self.has_class("vbass-weight-col", "enabled"))
        self.assertFalse(self.has_class("mid-amount-col", "enabled"))
        self.click("mid-on-btn")
        self.assertTrue(self.has_class("mid-amount-col", "enabled"))
        self.drag("knob-mid_comp_amount", (0, -200))
        self.assertEqual(self.params()["mid_comp_amount"], 1.0)
        self.assertEqual(self.text("val-mid_comp_amount"), "+4.0 dB")

    def test_bypass_button(self):
        self.click("bypass-btn")
        self.assertIs(self.params()["bypass"], True)
        self.assertTrue(self.has_class("bypass-btn", "bypassed"))
        self.click("bypass-btn")
        self.assertIs(self.params()["bypass"], False)
        self.assertFalse(self.has_class("bypass-btn", "bypassed"))

    def test_the_value_arc_and_dot(self):
        # AMOUNT at 0: no arc, but the dot at the arc's start (135 degrees, radius 0.36 x 42).
        r, c = 0.36 * 42, 21
        start = (round(c + r * math.cos(0.75 * math.pi)), round(c + r * math.sin(0.75 * math.pi)))
        self.assertEqual(self.canvas_pixel("knob-mid_comp_amount", *start), [255, 255, 255, 255])
        top = (21, round(21 - r))
        self.assertNotEqual(self.canvas_pixel("knob-mid_comp_amount", *top)[:3], [0x3d, 0x9f, 0xff])
        # EXPANSION at its default (half way): the accent arc passes the left end at 180 degrees
        # and the dot stands at the top.
        r, c = 0.36 * 58, 29
        self.assertEqual(self.canvas_pixel("knob-expansion", round(c - r), c), [0x3d, 0x9f, 0xff, 255])
        self.assertEqual(self.canvas_pixel("knob-expansion", c, round(c - r)), [255, 255, 255, 255])
        self.assertEqual(self.canvas_pixel("knob-expansion", c, c), [0xC8, 0xD8, 0xEE, 255])


class Restore(PageWindowTestCase):
    settings = dict(DEFAULTS, angle=45.0, distance=1.5, expansion=0.0, clarity=-0.03, mode=1,
                    bypass=True, head_size=0, v_bass_on=True, v_bass_freq=150.0, v_bass_weight=1.0,
                    mid_comp_on=True, mid_comp_amount=0.012)

    def test_the_saved_parameters_are_shown_at_start(self):
        texts = {t: self.text("val-" + t) for t in ("angle", "distance", "expansion", "clarity",
                                                     "v_bass_freq", "v_bass_weight", "mid_comp_amount")}
        self.assertEqual(texts, {"angle": "45.0°", "distance": "3.00 m", "expansion": "0%",
                                 "clarity": "-0.0 dB", "v_bass_freq": "150 Hz",
                                 "v_bass_weight": "100%", "mid_comp_amount": "0.0 dB"})
        for element, name in [("bypass-btn", "bypassed"), ("mode-far", "active"), ("head-s", "active"),
                              ("vbass-on-btn", "active"), ("vbass-freq-col", "enabled"),
                              ("mid-on-btn", "active"), ("mid-amount-col", "enabled")]:
            self.assertTrue(self.has_class(element, name), element)
        for element in ("mode-near", "head-m", "head-l"):
            self.assertFalse(self.has_class(element, "active"), element)
        # Showing them sent nothing back: the program still has exactly what it saved.
        self.assertEqual(self.params(), self.settings)


class Presets(PageWindowTestCase):
    one_program_per_class = True
    presets = {"warm": dict(DEFAULTS, angle=30.0, head_size=2), "Wide": dict(DEFAULTS, angle=45.0, mode=1)}
    settings = dict(DEFAULTS, angle=12.0)

    def shown(self):
        return self.window.execute("const b = document.getElementById('preset-name-btn');"
                                   "return getComputedStyle(b).display === 'none' ? null : b.innerText;")

    def delete_visible(self):
        return self.window.execute("return getComputedStyle(document.getElementById('preset-delete-btn'))"
                                   ".visibility === 'visible'")

    def wait_shown(self, name):
        self.window.wait_for("const b = document.getElementById('preset-name-btn');"
                             f"return getComputedStyle(b).display !== 'none' && b.innerText === {json.dumps(name)}")

    def test_arrows_step_through_the_presets_and_load_them(self):
        # The program sorts the names: "Wide" before "warm".
        self.wait_shown("WIDE")
        self.assertEqual(self.text("val-angle"), "12.0°", "nothing is loaded at start")
        self.click("preset-next")
        self.wait_shown("WARM")
        self.assertEqual(self.text("preset-name-btn"), "warm", "stored spelling, shown upper-cased")
        self.window.wait_for("return document.getElementById('val-angle').textContent === '30.0°'")
        self.assertTrue(self.has_class("head-l", "active"))
        self.assertEqual(self.params(), self.presets["warm"])
        self.click("preset-next")  # wraps to the first
        self.wait_shown("WIDE")
        self.window.wait_for("return document.getElementById('val-angle').textContent === '45.0°'")
        self.assertEqual(self.text("val-distance"), "1.20 m")
        self.assertTrue(self.has_class("mode-far", "active"))
        self.click("preset-prev")  # wraps to the last
        self.wait_shown("WARM")
        self.window.wait_for("return document.getElementById('val-angle').textContent === '30.0°'")

    def test_save_stores_under_the_name_shown_and_flashes(self):
        self.drag("knob-angle", (0, -20))
        angle = self.params()["angle"]
        self.click("preset-save-btn")
        self.window.wait_for("return document.getElementById('preset-save-btn').textContent === 'SAVED'")
        self.assertTrue(self.has_class("preset-save-btn", "saved"))
        self.assertEqual(self.read_presets()["Wide"]["angle"], angle)
        self.window.wait_for("return document.getElementById('preset-save-btn').textContent === 'SAVE'", timeout=5)
        self.assertFalse(self.has_class("preset-save-btn", "saved"))

    def rename_to(self, keys):
        self.click("preset-name-btn")
        self.window.wait_for("return document.activeElement.id === 'preset-rename-input'")
        self.assertEqual(self.window.execute("return document.getElementById('preset-rename-input').value"), "Wide")
        self.type_keys(keys)

    def test_a_typed_name_is_trimmed_upper_cased_and_saved_beside_the_others(self):
        self.rename_to("  my mix ")  # the first key replaces the selected name
        self.type_keys(ENTER)
        self.wait_shown("MY MIX")
        self.assertEqual(self.text("preset-name-btn"), "MY MIX")
        self.assertEqual(sorted(self.read_presets()), ["MY MIX", "Wide", "warm"])
        self.assertEqual(self.call("list_presets"), ["MY MIX", "Wide", "warm"])

    def test_escape_a_blank_name_or_a_click_elsewhere_abandon_the_name(self):
        for finish in ("escape", "blank", "elsewhere"):
            with self.subTest(finish=finish):
                self.rename_to("   " if finish == "blank" else "x")
                if finish == "elsewhere":
                    x, y = self.centre("wave-section")
                    self.window.actions(harness.mouse({"type": "pointerMove", "x": x, "y": y},
                                                      {"type": "pointerDown", "button": 0},
                                                      {"type": "pointerUp", "button": 0}))
                else:
                    self.type_keys(ESCAPE if finish == "escape" else ENTER)
                self.wait_shown("WIDE")
                self.assertEqual(sorted(self.read_presets()), ["Wide", "warm"])

    def press(self, element_id, ms):
        x, y = self.centre(element_id)
        self.window.actions(harness.mouse({"type": "pointerMove", "x": x, "y": y},
                                          {"type": "pointerDown", "button": 0},
                                          {"type": "pause", "duration": ms},
                                          {"type": "pointerUp", "button": 0}))

    def test_a_long_press_while_renaming_does_what_a_click_does(self):
        # Each press outlasts the grace that a blur of the name input gives: the cross and an
        # arrow still only abandon the name, SAVE still stores it. The commands asked here
        # are answered after any that the page sent.
        for button in ("preset-delete-btn", "preset-next"):
            with self.subTest(button=button):
                self.rename_to("x")
                self.press(button, 400)
                self.assertEqual(self.call("list_presets"), ["Wide", "warm"])
                self.assertEqual(self.params()["angle"], 12.0, "nothing is loaded")
                self.wait_shown("WIDE")
        self.rename_to("held")
        self.press("preset-save-btn", 400)
        self.assertEqual(self.call("list_presets"), ["HELD", "Wide", "warm"])
        self.assertEqual(self.read_presets()["Wide"], self.presets["Wide"])
        self.wait_shown("HELD")

    def test_the_name_field_takes_forty_characters(self):
        self.rename_to("A" * 45)
        self.type_keys(ENTER)
        self.wait_shown("A" * 40)
        self.assertIn("A" * 40, self.read_presets())

    def test_confirming_a_lower_case_name_unchanged_stores_an_upper_case_copy(self):
        self.click("preset-next")
        self.wait_shown("WARM")
        self.click("preset-name-btn")
        self.window.wait_for("return document.activeElement.id === 'preset-rename-input'")
        self.type_keys(ENTER)
        self.wait_shown("WARM")
        self.assertEqual(sorted(self.read_presets()), ["WARM", "Wide", "warm"])

    def test_delete_removes_the_shown_preset_and_loads_the_next_one_shown(self):
        self.click("preset-next")
        self.wait_shown("WARM")
        self.window.wait_for("return document.getElementById('val-angle').textContent === '30.0°'")
        self.click("preset-delete-btn")  # the last name: the new last one is shown and loaded
        self.wait_shown("WIDE")
        self.window.wait_for("return document.getElementById('val-angle').textContent === '45.0°'")
        self.assertEqual(list(self.read_presets()), ["Wide"])
        self.click("preset-delete-btn")  # the only one: INIT, no cross, nothing loaded
        self.wait_shown("INIT")
        self.window.wait_for("return getComputedStyle(document.getElementById('preset-delete-btn'))"
                             ".visibility === 'hidden'")
        self.assertEqual(self.read_presets(), {})
        self.assertEqual(self.text("val-angle"), "45.0°")


class NoPresets(PageWindowTestCase):
    def test_save_without_presets_stores_init(self):
        self.assertEqual(self.text("preset-name-btn"), "INIT")
        self.assertEqual(self.window.execute("return getComputedStyle(document.getElementById('preset-delete-btn'))"
                                             ".visibility"), "hidden")
        self.click("preset-save-btn")
        self.window.wait_for("return getComputedStyle(document.getElementById('preset-delete-btn'))"
                             ".visibility === 'visible'")
        self.assertEqual(self.read_presets(), {"INIT": DEFAULTS})
        self.assertEqual(self.text("preset-name-btn"), "INIT")

    def test_outside_text_is_shown_as_typed_and_runs_nothing(self):
        name = "<img src=x onerror=alert(1)>"
        self.call("save_preset", {"name": name})
        self.restart()
        self.window.wait_for("return document.getElementById('preset-name-btn').textContent !== 'INIT'")
        self.assertEqual(self.text("preset-name-btn"), name)
        self.assertEqual(self.window.execute("return document.querySelectorAll('img').length"), 0)
        self.click("preset-name-btn")
        self.window.wait_for("return document.activeElement.id === 'preset-rename-input'")
        self.assertEqual(self.window.execute("return document.getElementById('preset-rename-input').value"), name)
        self.type_keys(ENTER)
        self.wait_for_presets(2)
        self.assertEqual(self.window.execute("return document.querySelectorAll('img').length"), 0)
        self.assertIn(name.upper(), self.read_presets())

    def wait_for_presets(self, count):
        deadline = time.monotonic() + 10
        while len(self.read_presets()) != count and time.monotonic() < deadline:
            time.sleep(0.05)


class HelpKeyboard(PageWindowTestCase):
    presets = {"warm": dict(DEFAULTS, angle=30.0), "Wide": dict(DEFAULTS, angle=45.0, mode=1)}

    FOCUSED = ("const e = document.activeElement;"
               "return [e.id || e.tagName, !!e.closest('#help-overlay')];")
    OPEN = "return document.getElementById('help-overlay').classList.contains('visible') === arguments[0]"

    def tab_to(self, element_id):
        for _ in range(10):
            self.type_keys(TAB)
            if self.window.execute(self.FOCUSED)[0] == element_id:
                return
        self.fail(f"Tab never reached {element_id}")

    def test_the_open_help_holds_the_keyboard_and_gives_it_back_when_closed(self):
        self.window.wait_for("return document.getElementById('preset-name-btn').textContent === 'Wide'")
        self.window.execute("document.getElementById('help-btn').focus()")
        for close_id, key in [("help-close-x", " "), ("help-close", ENTER)]:
            with self.subTest(close=close_id):
                self.type_keys(ENTER)
                self.window.wait_for(self.OPEN.replace("arguments[0]", "true"))
                # Every Tab stays in the help: none reaches the controls it covers.
                walked = []
                for _ in range(30):
                    self.type_keys(TAB)
                    walked.append(self.window.execute(self.FOCUSED))
                self.assertEqual({tuple(focused) for focused in walked if focused[0] != "BODY"},
                                 {("help-close-x", True), ("help-close", True)}, walked)
                # The keys work the help's own buttons; closed, it gives the focus back.
                self.tab_to(close_id)
                self.type_keys(key)
                self.window.wait_for(self.OPEN.replace("arguments[0]", "false"))
                self.assertEqual(self.window.execute(self.FOCUSED), ["help-btn", False])
        self.assertEqual(self.call("list_presets"), ["Wide", "warm"])
        self.assertEqual(self.params(), DEFAULTS)


class Reload(PageWindowTestCase):
    def window_width(self, window_id):
        geometry = self.window.x("xdotool", "getwindowgeometry", window_id)
        return int(geometry.split("Geometry:")[1].split("x")[0])

    def test_a_page_loaded_again_with_the_panel_open_finds_the_window_narrow(self):
        window_id = self.window.x_window_id("ORVANE_DESKTOP")
        self.click("pl-toggle-btn")
        self.window.wait_for("return window.innerWidth === 1060 &&"
                             " document.getElementById('playlist-panel').classList.contains('visible')")
        self.assertEqual(self.window_width(window_id), 1060)
        # The page that comes back starts with its panel closed: the window must agree.
        self.window.kill_page_processes()
        self.window.wait_for_stderr("reloading the page")
        self.wait_until(lambda: self.window_width(window_id) == 760, "the window to narrow",
                        timeout=30)
        self.wait_until(self.window.page_processes, "the page loaded again", timeout=30)
        self.assertEqual(self.window_width(window_id), 760)


if __name__ == "__main__":
    unittest.main()
