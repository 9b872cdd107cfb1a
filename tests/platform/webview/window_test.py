"""The window layer in a real window: the test host under Xvfb, driven by WebKitWebDriver."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import harness  # noqa: E402
from processes import end_process  # noqa: E402

RECEIVED = "return window.received || []"
IDENTIFIER = "dev.orvane.window-test-host"


def swatch_points(window):
    """Screenshot points (x, y) in the middle of the test page's orange swatch and 20 px below
    it, on the page's background."""
    left, top, width, height, scale = window.execute(
        "const r = document.getElementById('swatch').getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height, window.devicePixelRatio];")
    middle_x = int((left + width / 2) * scale)
    return (middle_x, int((top + height / 2) * scale)), (middle_x, int((top + height + 20) * scale))


def events_named(window, name):
    return [e for e in window.execute(RECEIVED) if e["event"] == name]


class Commands(harness.WindowTestCase):
    one_program_per_class = True  # the commands change nothing

    def test_answers_keep_key_order_and_negative_zero(self):
        value, error = self.window.invoke("sample")
        self.assertIsNone(error)
        self.assertEqual(list(value), ["zeta", "alpha", "mid", "text"])
        self.assertEqual(str(value["alpha"]), "-0.0")
        self.assertEqual([str(x) for x in value["mid"]], ["-0.0", "2.5"])
        self.assertEqual(value["text"], 'a"b')
        args = {"b": 1, "a": {"y": [1, "two", None], "x": True}}
        value, error = self.window.invoke("echo", args)
        self.assertIsNone(error)
        self.assertEqual(list(value), ["b", "a"])
        self.assertEqual(list(value["a"]), ["y", "x"])
        self.assertEqual(value, args)

    def test_failures_reject_with_plain_text(self):
        cases = [("fail", 'the test command failed: "on purpose"'),
                 ("nope", "Command nope not found"),
                 ("Echo", "Command Echo not found"),
                 ("echo ", "Command echo  not found"),
                 ("ech", "Command ech not found")]
        for command, text in cases:
            with self.subTest(command=command):
                answer = self.window.execute_async(
                    "const [c, done] = arguments;"
                    "window.__ORVANE__.invoke(c, {}).then(() => done('resolved'),"
                    " (e) => done([typeof e, e]));", command)
                self.assertEqual(answer, ["string", text])

    def test_late_answers_arrive(self):
        self.assertEqual(self.window.invoke("later", {"ms": 300}), ({"after_ms": True}, None))
        self.assertEqual(self.window.invoke("from_worker"), ("from the worker", None))

    def test_arguments_that_are_no_json_reject_without_a_call(self):
        answer = self.window.execute_async(
            "const done = arguments[0]; const a = {}; a.self = a;"
            "window.__ORVANE__.invoke('echo', a).then(() => done('resolved'), (e) => done(typeof e));")
        self.assertEqual(answer, "string")

    def test_page_is_served_with_its_content_types(self):
        answer = self.window.execute_async(
            "const done = arguments[0];"
            "Promise.all(['/js/main.js', '/style.css', '/', '/missing.js'].map((p) => fetch(p)"
            ".then((r) => [r.status, r.headers.get('content-type')]))).then(done, (e) => done(String(e)));")
        self.assertEqual(answer, [[200, "text/javascript; charset=utf-8"],
                                  [200, "text/css; charset=utf-8"],
                                  [200, "text/html; charset=utf-8"],
                                  [404, "text/plain; charset=utf-8"]])
        self.assertEqual(self.window.execute("return location.origin"), "orvane://localhost")
        self.assertEqual(self.window.execute("return window.isSecureContext"), True)


class Events(harness.WindowTestCase):
    one_program_per_class = True

    def reset_program(self):
        # The host sends "early" once, at its start.
        self.window.execute("window.received = window.received.filter((e) => e.event === 'early');")

    def test_event_sent_before_the_page_was_ready_reaches_its_listener(self):
        early = self.window.wait_for("return window.received.filter(e => e.event === 'early')")
        self.assertEqual(early, [{"event": "early", "payload": {"n": 1, "z": 0, "b": True}}])
        exact = self.window.execute(
            "const p = window.received.find(e => e.event === 'early').payload;"
            "return [Object.keys(p), Object.is(p.z, -0)];")
        self.assertEqual(exact, [["n", "z", "b"], True])

    def test_emitted_events_reach_every_listener_in_order(self):
        self.window.execute("window.second = []; window.__ORVANE__.listen('ping', (e) => window.second.push(e.payload));")
        for n in range(3):
            self.assertEqual(self.window.invoke("emit", {"event": "ping", "payload": {"n": n}}), (None, None))
        self.window.wait_for("return window.second.length === 3")
        self.assertEqual([e["payload"] for e in events_named(self.window, "ping")],
                         [{"n": 0}, {"n": 1}, {"n": 2}])
        self.assertEqual(self.window.execute("return window.second"), [{"n": 0}, {"n": 1}, {"n": 2}])

    def test_events_nobody_listened_to_go_to_the_first_listener(self):
        self.window.invoke("emit", {"event": "unheard", "payload": "kept"})
        got = self.window.execute_async(
            "const done = arguments[0];"
            "window.__ORVANE__.listen('unheard', (e) => done(e));")
        self.assertEqual(got, {"event": "unheard", "payload": "kept"})

    def test_unlisten_stops_delivery(self):
        self.window.execute_async(
            "const done = arguments[0]; window.third = [];"
            "window.__ORVANE__.listen('ping', (e) => window.third.push(e)).then((off) => { off(); done(); });")
        self.window.invoke("emit", {"event": "ping", "payload": 1})
        self.window.wait_for("return window.received.some(e => e.event === 'ping')")
        self.assertEqual(self.window.execute("return window.third"), [])

    def test_focus_and_blur_reach_the_page(self):
        own = self.window.x_window_id("ORVANE_DESKTOP")
        root = self.window.x("xdotool", "search", "--maxdepth", "0", "--name", "").split()
        root = root[0] if root else self.window.x("xwininfo", "-root", "-int").split("id: ")[1].split()[0]
        # The window has the focus, from its start on or from here.
        self.window.x("xdotool", "windowfocus", own)
        self.window.x("xdotool", "windowfocus", root)
        self.window.wait_for("return window.received.some(e => e.event === 'window-blur')")
        self.window.x("xdotool", "windowfocus", own)
        self.window.wait_for(
            "const f = window.received.filter(e => e.event.startsWith('window-')).map(e => e.event);"
            "return f.lastIndexOf('window-focus') > f.indexOf('window-blur')")
        for event in events_named(self.window, "window-blur"):
            self.assertIsNone(event["payload"])


class FileDrops(harness.WindowTestCase):
    """Real XDND drags from a window of our own, moved with xdotool."""

    one_program_per_class = True

    def reset_program(self):
        self.window.execute("window.received = [];")

    def setUp(self):
        self.source_binary = self.program_named_by("ORVANE_DRAG_SOURCE", "the drag source program")
        super().setUp()
        folder = self.window.folders.tmp
        self.paths = [os.path.join(folder, "one song.wav"), os.path.join(folder, "two.MP3")]
        for path in self.paths:
            open(path, "wb").close()

    def start_source(self, items):
        """A drag source window offering `items` (see drag_source.cpp), ended with the test."""
        source = subprocess.Popen([self.source_binary, "900", "100"] + items,
                                  env=self.window.env(), stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, source)
        self.window.x_window_id("drag source")
        return source

    def move(self, *points):
        for x, y in points:
            self.window.x("xdotool", "mousemove", str(x), str(y))

    def drag_into_page(self):
        """Presses on the source and moves the drag over the page until the page has seen it
        enter; each further move tells the page again where the drag is. The button stays down."""
        entered = len(events_named(self.window, "file-drag-enter"))
        self.window.x("xdotool", "mousemove", "950", "150", "mousedown", "1")
        self.move((940, 150), (920, 150), (700, 300), (400, 300))
        points = iter([(380, 310), (390, 300)] * 100)
        self.wait_until(lambda: len(events_named(self.window, "file-drag-enter")) > entered
                        or self.move(next(points)), "the drag to enter the page")

    def drop_in_page(self):
        try:
            self.drag_into_page()
            self.move((380, 310))
        finally:
            self.window.x("xdotool", "mouseup", "1")

    def file_events(self):
        return [e for e in self.window.execute(RECEIVED) if e["event"].startswith("file-")]

    def test_a_drop_reports_enter_and_drop_with_the_paths(self):
        self.start_source(self.paths)
        self.drop_in_page()
        self.window.wait_for("return window.received.some(e => e.event === 'file-drop')")
        events = self.file_events()
        self.assertEqual(events[0], {"event": "file-drag-enter", "payload": {"paths": self.paths}})
        self.assertEqual(events[-1], {"event": "file-drop", "payload": {"paths": self.paths}})
        self.assertNotIn("file-drag-leave", [e["event"] for e in events])
        self.assertEqual(self.window.url(), "orvane://localhost/index.html")
        self.assertEqual(self.window.invoke("echo", {"after": "drop"}), ({"after": "drop"}, None))

    def test_a_drag_that_goes_away_reports_leave(self):
        self.start_source(self.paths)
        try:
            self.drag_into_page()
            self.move((700, 300), (950, 150))
            self.window.wait_for("return window.received.some(e => e.event === 'file-drag-leave')")
        finally:
            self.window.x("xdotool", "mouseup", "1")
        events = [e["event"] for e in self.file_events()]
        self.assertEqual(events, ["file-drag-enter", "file-drag-leave"])

    def test_a_drag_without_local_paths_is_reported_with_none(self):
        # The window takes a drop of links; plain text it refuses (the page has no place for
        # it), so that drag ends as one that left.
        cases = {"links": (["https://example.invalid/song.mp3", "ftp://example.invalid/b.wav"],
                           {"event": "file-drop", "payload": {"paths": []}}),
                 "text only": (["--text", "just some words"], {"event": "file-drag-leave", "payload": None})}
        for name, (items, end) in cases.items():
            with self.subTest(name):
                seen = len(self.file_events())
                source = self.start_source(items)
                self.drop_in_page()
                self.window.wait_for("return window.received.filter(e => e.event.startsWith('file-'))"
                                     f".slice({seen}).some(e => e.event === {end['event']!r})")
                self.assertEqual(self.file_events()[seen:],
                                 [{"event": "file-drag-enter", "payload": {"paths": []}}, end])
                end_process(source)
        self.assertEqual(self.window.url(), "orvane://localhost/index.html")


class FileDialog(harness.WindowTestCase):
    one_program_per_class = True  # each test ends with the dialog answered and closed

    START = ("window.chosen = undefined; window.__ORVANE__.invoke('choose', {})"
             ".then((p) => { window.chosen = p; }, (e) => { window.chosen = 'error: ' + e; });")

    def open_dialog(self):
        self.window.execute(self.START)
        return self.window.x_window_id("Add audio files")

    def test_a_typed_path_is_answered(self):
        path = os.path.join(self.window.folders.tmp, "Song.WAV")
        open(path, "wb").close()
        dialog = self.open_dialog()
        self.window.pick_in_dialog(dialog, path, "return window.chosen !== undefined")
        self.assertEqual(self.window.wait_for("return window.chosen"), [path])

    def test_cancel_answers_no_paths(self):
        dialog = self.open_dialog()
        self.window.x("xdotool", "windowfocus", "--sync", dialog)
        self.window.x("xdotool", "key", "Escape")
        self.window.wait_for("return window.chosen !== undefined")
        self.assertEqual(self.window.execute("return window.chosen"), [])


class Navigation(harness.WindowTestCase):
    one_program_per_class = True  # the page stays where it is; a restart starts the same program

    def test_other_places_are_refused_and_the_page_stays(self):
        # WebKit itself stops a page's script from opening file:// (a dropped file comes
        # through the window's own navigation, which the guard refuses like the others).
        for target, guarded in [("data:text/html,<p>elsewhere</p>", True),
                                ("file:///etc/hostname", False),
                                ("https://example.invalid/", True),
                                ("orvane://other-host/index.html", True)]:
            with self.subTest(target=target):
                self.window.execute("location.href = arguments[0];", target)
                if guarded:
                    self.window.wait_for_stderr(f"refused navigation to {target}")
                time.sleep(0.3)
                self.assertEqual(self.window.url(), "orvane://localhost/index.html")
                self.assertEqual(self.window.invoke("echo", {"still": "here"}), ({"still": "here"}, None))

    def test_new_windows_are_refused(self):
        opened = self.window.execute("return window.open('orvane://localhost/index.html') === null")
        self.assertTrue(opened)
        self.assertEqual(len(self.window._session_call("GET", "/window/handles")), 1)

    def test_local_storage_survives_a_restart(self):
        self.window.execute("localStorage.setItem('orvane_device_output', 'Speakers');")
        self.window.restart()
        self.assertEqual(self.window.execute("return localStorage.getItem('orvane_device_output')"),
                         "Speakers")
        self.assertTrue(os.path.isdir(os.path.join(self.window.folders.data, IDENTIFIER, "webview")))
        self.assertIn("window test host started for automation", self.window.stderr())


class WebProcessCrash(harness.WindowTestCase):
    """WebDriver ends its session when the page crashes, so these checks watch processes and
    standard error instead of the page."""

    def failure_details(self):
        return "; the program wrote:\n" + self.window.stderr()

    def test_page_is_reloaded_a_limited_number_of_times(self):
        host = self.window.program_pids(os.path.basename(self.window.binary)[:15])
        self.assertEqual(len(host), 1)
        for attempt in range(1, 4):
            # Each kill waits for a web process that holds the page loaded anew.
            self.window.kill_page_processes()
            self.wait_until(lambda: self.window.stderr().count("reloading the page") >= attempt,
                            f"reload {attempt}", timeout=30)
        self.window.kill_page_processes()
        self.window.wait_for_stderr("not reloading the page any more")
        self.assertTrue(os.path.exists(f"/proc/{host[0]}"), "the program ended")


class WindowGeometry(harness.WindowTestCase):
    one_program_per_class = True

    def reset_program(self):
        self.assertEqual(self.window.invoke("set_width", {"width": 760}), (None, None))
        self.window.wait_for("return window.innerWidth === 760")

    def rect_and_viewport(self):
        rect = self.window.window_rect()
        viewport = self.window.execute("return [window.innerWidth, window.innerHeight]")
        return [rect["width"], rect["height"]], viewport

    def test_window_has_its_size_title_and_limits(self):
        self.assertEqual(self.rect_and_viewport(), ([760, 580], [760, 580]))
        own = self.window.x_window_id("ORVANE_DESKTOP")
        self.assertIn('"ORVANE_DESKTOP"', self.window.x("xprop", "-id", own, "WM_NAME"))
        hints = self.window.x("xprop", "-id", own, "WM_NORMAL_HINTS")
        self.assertIn("minimum size: 760 by 580", hints)
        self.assertIn("maximum size: 1060 by 580", hints)

    def test_width_changes_within_the_limits(self):
        for asked, width in [(1060, 1060), (2000, 1060), (900, 900), (100, 760)]:
            with self.subTest(asked=asked):
                self.assertEqual(self.window.invoke("set_width", {"width": asked}), (None, None))
                self.window.wait_for(f"return window.innerWidth === {width}")
                self.assertEqual(self.rect_and_viewport(), ([width, 580], [width, 580]))

    def test_a_page_loaded_again_starts_at_the_first_width(self):
        self.assertEqual(self.window.invoke("set_width", {"width": 1060}), (None, None))
        self.window.wait_for("return window.innerWidth === 1060")
        self.window.reload()
        self.window.wait_for("return window.innerWidth === 760")
        self.assertEqual(self.rect_and_viewport(), ([760, 580], [760, 580]))

    def test_screenshot_shows_the_page(self):
        inside, below = swatch_points(self.window)
        expected = [(0xFF, 0x80, 0x00), (0x10, 0x20, 0x30)]
        self.assertEqual(self.window.pixels_until([inside, below], expected), expected)


class SoftwareCompositing(harness.WindowTestCase):
    """Where OpenGL draws on the CPU (forced here, as on a machine without a GPU), the window says
    so and draws the page without accelerated compositing, and the page still shows."""
    one_program_per_class = True

    @staticmethod
    def start_program(owner, binary):
        owner.window = harness.Window(binary, env={"LIBGL_ALWAYS_SOFTWARE": "1"})
        owner.window.start()

    def test_the_page_is_drawn_without_compositing(self):
        self.window.wait_for_stderr("[ORVANE] OpenGL draws in software here (")
        line = [l for l in self.window.stderr().splitlines() if "OpenGL draws in software" in l][0]
        self.assertRegex(line, r"\(.*(llvmpipe|softpipe|swrast).*\): the page is drawn without accelerated compositing$")
        inside, _ = swatch_points(self.window)
        self.assertEqual(self.window.pixels_until([inside], [(0xFF, 0x80, 0x00)]), [(0xFF, 0x80, 0x00)])


if __name__ == "__main__":
    unittest.main()
