"""The device selectors' starts, restarts, retries and default-device watch, on the test clock
(page_harness.py)."""
import unittest

import page_harness
from page_harness import HOLD, Fail

INPUTS = ["[App] Player", "Mic A", "Mic B"]
OUTPUTS = ["Desk A", "Desk B"]
SILENT = "'Player' is open but not playing audio — start playback first, then try again"

# Opens a dropdown by its box and clicks the entry with a label, as the user does.
PICK = """
const [select, label] = args;
doc.querySelector('#' + select + ' .custom-select-box').click();
await test.settle();
const entry = [...doc.querySelectorAll('#' + select + ' .custom-select-option')].find((e) => e.textContent === label);
if (!entry) throw new Error('no entry ' + label);
entry.click();
await test.settle();
"""


def starts(page, start=0):
    return [(c["args"]["inputName"], c["args"]["outputName"], c["at"]) for c in page.calls("start_stream")[start:]]


def debug_lines(page, prefix):
    return [c["args"]["msg"] for c in page.calls("debug_log") if c["args"]["msg"].startswith(prefix)]


class DeviceTestCase(page_harness.PageTestCase):
    def open_page(self, saved=None, **answers):
        """The page loaded with these local storage entries and answers."""
        page = self.load()
        page.run("win.localStorage.clear(); for (const [k, v] of Object.entries(args[0])) win.localStorage.setItem(k, v);",
                 saved or {})
        return self.load(answers={"list_input_devices": INPUTS, "list_output_devices": OUTPUTS, **answers})

    def pick(self, page, select, label):
        page.run("return (async () => {" + PICK + "})();", select, label)

    def box(self, page, select):
        return page.run("return doc.querySelector('#' + args[0] + ' .custom-select-value').textContent", select)

    def options(self, page, select):
        return page.run("return [...doc.querySelectorAll('#' + args[0] + ' .custom-select-option')]"
                        ".map((e) => [e.textContent, e.dataset.value, e.classList.contains('selected')])", select)

    def stored(self, page, key):
        return page.run("return win.localStorage.getItem(args[0])", key)


class Start(DeviceTestCase):
    def test_a_first_run_starts_once_on_the_defaults_and_fills_the_lists(self):
        page = self.open_page()
        page.advance(5000)
        self.assertEqual(starts(page), [(None, None, 0)])
        self.assertEqual(self.options(page, "output-select"),
                         [["System Default", "__default__", True], ["Desk A", "Desk A", False],
                          ["Desk B", "Desk B", False]])
        self.assertEqual(self.options(page, "input-select")[0], ["Please select", "__default__", True])
        self.assertEqual((self.box(page, "input-select"), self.box(page, "output-select")),
                         ("Please select", "System Default"))

    def test_saved_choices_are_sent_after_the_lists_even_when_not_listed(self):
        for saved, second in [({"orvane_device_output": "Desk B"}, (None, "Desk B", 0)),
                              ({"orvane_device_input": "Gone Mic"}, ("Gone Mic", None, 0))]:
            with self.subTest(saved=saved):
                page = self.open_page(saved)
                self.assertEqual(starts(page), [(None, None, 0), second])
                commands = [c["command"] for c in page.calls()]
                second_start = [i for i, c in enumerate(commands) if c == "start_stream"][1]
                self.assertLess(commands.index("list_output_devices"), second_start)
        # The unlisted name is shown, and stays until a refresh on opening drops it.
        self.assertEqual(self.box(page, "input-select"), "Gone Mic")
        self.assertEqual(self.options(page, "input-select")[-1], ["Gone Mic", "Gone Mic", True])
        page.run("doc.querySelector('#input-select .custom-select-box').click(); return test.settle();")
        self.assertNotIn("Gone Mic", [label for label, _, _ in self.options(page, "input-select")])
        self.assertEqual(self.box(page, "input-select"), "Gone Mic")

    def test_without_the_lists_the_dropdowns_stay_closed_and_the_watch_runs(self):
        page = self.open_page({"orvane_device_output": "Desk B"}, list_input_devices=Fail("busy"))
        page.run("doc.querySelector('#output-select .custom-select-box').click(); return test.settle();")
        self.assertEqual(page.classes("output-select"), ["custom-select"])
        self.assertEqual((self.box(page, "input-select"), self.box(page, "output-select")),
                         ("Please select", "System Default"))
        self.assertEqual(starts(page), [(None, None, 0)])
        page.advance(3000)
        self.assertEqual(len(page.calls("get_default_devices")), 1)

    def test_opening_refreshes_the_list_and_a_click_elsewhere_closes_it(self):
        page = self.open_page()
        page.answer("list_output_devices", OUTPUTS + ["Late Speakers"])
        page.run("doc.querySelector('#output-select .custom-select-box').click(); return test.settle();")
        self.assertIn("open", page.classes("output-select"))
        self.assertEqual(self.options(page, "output-select")[-1], ["Late Speakers", "Late Speakers", False])
        page.run("doc.getElementById('wave-section').click();")
        self.assertNotIn("open", page.classes("output-select"))
        # A failed refresh keeps the entries and opens all the same.
        page.answer("list_output_devices", Fail("busy"))
        page.run("doc.querySelector('#output-select .custom-select-box').click(); return test.settle();")
        self.assertIn("open", page.classes("output-select"))
        self.assertEqual(len(self.options(page, "output-select")), 4)


class Restart(DeviceTestCase):
    def test_picks_within_800_ms_restart_once_800_ms_after_the_last(self):
        page = self.open_page()
        for label, wait in [("Desk B", 300), ("Desk A", 300), ("Desk B", 0)]:
            self.pick(page, "output-select", label)
            page.advance(wait)
        self.pick(page, "input-select", "Mic A")
        last = page.now()
        page.advance(799)
        self.assertEqual(starts(page, 1), [])
        page.advance(1)
        self.assertEqual(starts(page, 1), [("Mic A", "Desk B", last + 800)])
        self.assertEqual((self.stored(page, "orvane_device_output"), self.stored(page, "orvane_device_input")),
                         ("Desk B", "Mic A"))
        lines = debug_lines(page, "scheduleRestart called — stack: ")
        self.assertEqual(len(lines), 4)
        frames = lines[0][len("scheduleRestart called — stack: "):].split(" | ")
        self.assertEqual(len(frames), 2, lines[0])
        self.assertIn("scheduleRestart", frames[0])
        self.assertEqual(debug_lines(page, "applyDevices"),
                         ["applyDevices called — in=Mic A out=Desk B focused=true hidden=false"])

        # The entry that is already current restarts as well; the null entry forgets the key.
        self.pick(page, "output-select", "Desk B")
        page.advance(800)
        self.pick(page, "output-select", "System Default")
        page.advance(800)
        self.assertEqual([s[:2] for s in starts(page, 2)], [("Mic A", "Desk B"), ("Mic A", None)])
        self.assertIsNone(self.stored(page, "orvane_device_output"))
        self.assertEqual(self.box(page, "output-select"), "System Default")


class AppRetry(DeviceTestCase):
    def test_a_silent_application_is_retried_every_2_s_until_a_start_succeeds(self):
        page = self.open_page()
        page.answer("start_stream", Fail(SILENT))
        self.pick(page, "input-select", "[App] Player")
        page.advance(800)
        failed_at = page.now()
        page.advance(6000)
        self.assertEqual([(s[0], s[2] - failed_at) for s in starts(page, 1)],
                         [("[App] Player", 0), ("[App] Player", 2000), ("[App] Player", 4000),
                          ("[App] Player", 6000)])
        # Ticks do not wait for each other: a held start does not hold the retry.
        page.answer("start_stream", HOLD)
        page.advance(4000)
        held = [i for i, c in enumerate(page.calls()) if c["command"] == "start_stream"][-2:]
        self.assertEqual(len(starts(page, 1)), 6)
        page.release(held[0])  # the first success ends the retry
        page.advance(6000)
        self.assertEqual(len(starts(page, 1)), 6)

    def test_another_choice_stops_the_retry_and_other_failures_start_none(self):
        page = self.open_page()
        page.answer("start_stream", Fail(SILENT))
        self.pick(page, "input-select", "[App] Player")
        page.advance(800 + 2000)
        self.assertEqual(len(starts(page, 1)), 2)
        page.answer("start_stream", Fail("Input device 'Mic A' not found"))
        self.pick(page, "input-select", "Mic A")
        page.advance(800)
        page.advance(8000)
        self.assertEqual([s[0] for s in starts(page, 1)], ["[App] Player", "[App] Player", "Mic A"])


class DefaultWatch(DeviceTestCase):
    def defaults(self, output, input_name="Mic A"):
        return {"input": input_name, "output": output}

    def test_a_new_default_output_restarts_only_without_an_output_choice(self):
        page = self.open_page(get_default_devices=self.defaults("Desk A"))
        page.advance(3000)  # the first tick only learns the defaults
        page.answer("get_default_devices", self.defaults("Desk B"))
        page.advance(3000)
        self.assertEqual(starts(page, 1), [(None, None, 6000)])
        self.assertEqual(debug_lines(page, "watchDefaultDevices"),
                         ['watchDefaultDevices: change detected — out:"Desk A"→"Desk B" in:"Mic A"→"Mic A"'
                          ' | focused=true hidden=false settle=1700000006000ms sel.out=null sel.in=null'])
        page.advance(3000)  # the same defaults again: nothing
        self.assertEqual(len(starts(page, 1)), 1)

        self.pick(page, "output-select", "Desk A")
        page.advance(800)
        page.answer("get_default_devices", self.defaults("Desk A"))
        page.advance(6000)
        self.assertEqual([s[:2] for s in starts(page, 1)], [(None, None), (None, "Desk A")])
        # A new default input restarts, since IN has no choice.
        page.answer("get_default_devices", self.defaults("Desk A", "Mic B"))
        page.advance(3000)
        self.assertEqual([s[:2] for s in starts(page, 3)], [(None, "Desk A")])

    def test_a_change_soon_after_focus_or_while_blurred_or_hidden_is_never_followed(self):
        page = self.open_page(get_default_devices=self.defaults("Desk A"))
        page.advance(3000)
        page.emit("window-focus")
        page.answer("get_default_devices", self.defaults("Desk B"))
        page.advance(3000)  # seen 3 s after the focus, and not acted on later either
        self.assertIn(" settle=3000ms ", debug_lines(page, "watchDefaultDevices")[0])
        page.advance(9000)
        self.assertEqual(starts(page, 1), [])

        page.emit("window-blur")
        page.answer("get_default_devices", self.defaults("Desk A"))
        page.advance(3000)
        self.assertIn(" | focused=false hidden=false ", debug_lines(page, "watchDefaultDevices")[1])
        page.set_hidden(True)
        page.emit("window-focus")
        page.answer("get_default_devices", self.defaults("Desk B"))
        page.advance(9000)
        self.assertIn(" | focused=true hidden=true ", debug_lines(page, "watchDefaultDevices")[2])
        page.set_hidden(False)
        page.advance(9000)
        self.assertEqual(starts(page, 1), [])
        self.assertEqual(len(debug_lines(page, "watchDefaultDevices")), 3)

    def test_a_failed_tick_remembers_nothing_and_a_slow_restart_is_not_repeated(self):
        page = self.open_page(get_default_devices=Fail("busy"))
        page.advance(3000)
        page.answer("get_default_devices", self.defaults("Desk A"))
        page.advance(3000)  # the first answer only: no change
        page.answer("get_default_devices", self.defaults(""))  # the default output went away
        page.answer("start_stream", HOLD)
        page.advance(9000)
        self.assertEqual([s[:2] for s in starts(page, 1)], [(None, None)])


if __name__ == "__main__":
    unittest.main()
