"""The queue list of the playlist panel in the real program's window: its rows, select and
double-click, a pointer drag that moves an entry, remove, CLEAR, + ADD FILES through the
program's dialog, and files and folders dropped on the window from a real drag source."""
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from page_window import PageWindowTestCase  # noqa: E402
from processes import end_process  # noqa: E402

ROW = "#pl-queue-list .pl-queue-item"
MARKUP_NAME = '<img src=x onerror=alert(1)> & "quotes"'


class QueueTestCase(PageWindowTestCase):
    def queue(self):
        return [entry["path"] for entry in self.info()["queue"]]

    def rows_with(self, part):
        """The rows' texts of one part, once the rows show the program's queue."""
        count = len(self.info()["queue"])
        self.wait_until(lambda: len(self.row_texts(part)) == count, f"{count} rows")
        return self.row_texts(part)

    def row_classes(self, name):
        return self.js("return [...document.querySelectorAll(arguments[0])]"
                       ".map((row) => row.classList.contains(arguments[1]))", ROW, name)

    def current_and_playing(self):
        info = self.info()
        return info["current_index"], info["is_playing"]

    def mark_rows(self):
        """Tags the row elements, to tell a rebuild from an update in place."""
        self.js("document.querySelectorAll(arguments[0]).forEach((row) => { row.__seen = true; })", ROW)

    def rows_kept(self):
        return self.js("const rows = [...document.querySelectorAll(arguments[0])];"
                       "return rows.length > 0 && rows.every((row) => row.__seen === true)", ROW)


class Rows(QueueTestCase):
    def test_rows_show_numbers_titles_and_durations_as_text(self):
        first = self.audio(MARKUP_NAME + ".wav", 1.5)
        # The fourth plays from its double-click to the end of the test: long enough not to end
        # before then on a loaded machine.
        others = [self.audio(f"track {n}.wav", 40 if n == 4 else 2.5) for n in range(2, 11)]
        self.call("add_to_queue", {"paths": [first] + others})
        self.open_panel()
        self.assertEqual(self.rows_with("pl-qi-idx"), [f"{n:02d}" for n in range(1, 11)])
        self.assertEqual(self.row_texts("pl-qi-title"), [MARKUP_NAME] + [f"track {n}" for n in range(2, 11)])
        self.assertEqual(self.js("return document.querySelector(arguments[0] + ' .pl-qi-title').title", ROW), first)
        self.assertEqual(self.js("return document.querySelectorAll('#playlist-panel img').length"), 0)
        self.wait_for_text("#pl-track-title", MARKUP_NAME)
        self.assertEqual(self.row_texts("pl-qi-arrow"), ["▶"] + [""] * 9)
        self.assertEqual(self.row_classes("active"), [True] + [False] * 9)

        # Entries get their length when they are decoded; the rows are updated in place.
        self.wait_until(lambda: self.row_texts("pl-qi-dur")[0] == "0:01", "the first entry's length")
        self.assertEqual(self.row_texts("pl-qi-dur")[1:], ["--:--"] * 9)
        self.mark_rows()
        x, y = self.centre(ROW, 3)
        self.pointer("mousemove", x, y, "click", 1)
        self.wait_until(lambda: self.row_classes("selected") == [i == 3 for i in range(10)], "the fourth row selected")
        self.assertEqual(self.info()["current_index"], 0)  # a click only selects
        time.sleep(1.0)  # so that the double-click below is not taken for a triple one
        self.pointer("click", "--repeat", 2, "--delay", 80, 1)
        self.wait_until(lambda: self.row_texts("pl-qi-dur")[3] == "0:40", "the fourth entry's length")
        # The length is known once the file is open; playing starts when its first audio is
        # ready, which a loaded machine can make come later.
        self.wait_until(lambda: self.current_and_playing() == (3, True), "the fourth entry playing")
        self.wait_until(lambda: self.row_classes("active") == [i == 3 for i in range(10)], "the fourth row current")
        self.wait_until(lambda: self.row_classes("selected") == [False] * 10,
                        "the current row not to be marked selected")
        self.assertTrue(self.rows_kept())


class Editing(QueueTestCase):
    one_program_per_class = True

    def three_tracks(self):
        paths = [self.audio(name + ".wav", 1) for name in ("alpha", "beta", "gamma")]
        self.call("add_to_queue", {"paths": paths})
        self.open_panel()
        self.rows_with("pl-qi-title")
        return paths

    def test_a_pointer_drag_moves_an_entry_and_a_press_without_movement_selects(self):
        a, b, c = self.three_tracks()
        self.pointer("mousemove", *self.centre(ROW, 0), "mousedown", 1)
        x, y = self.centre(ROW, 0)
        self.pointer("mousemove", x, y + 3)  # under 5 px: still a click
        time.sleep(0.2)
        self.assertEqual(self.row_classes("drag-source"), [False] * 3)
        for step in (10, 25, 45):
            self.pointer("mousemove", x, y + step)
            time.sleep(0.1)
        self.pointer("mousemove", *self.centre(ROW, 2))
        self.wait_until(lambda: self.row_classes("drag-target") == [False, False, True], "the target mark")
        self.assertEqual(self.row_classes("drag-source"), [True, False, False])
        self.pointer("mouseup", 1)
        self.wait_until(lambda: self.queue() == [b, c, a], "the move")
        self.wait_until(lambda: self.row_texts("pl-qi-title") == ["beta", "gamma", "alpha"], "the rows rebuilt")
        self.assertEqual(self.info()["current_index"], 2)  # the current entry moved with it
        self.assertEqual(self.row_classes("selected"), [False] * 3)
        self.assertEqual(self.row_classes("drag-source") + self.row_classes("drag-target"), [False] * 6)

        # A move released outside every row sends nothing, and does not eat the next click.
        x, y = self.centre(ROW, 0)
        below = self.centre(ROW, 2, dy=3.0)
        self.pointer("mousemove", x, y, "mousedown", 1, "mousemove", x, y + 20, "mousemove", *below)
        time.sleep(0.2)
        self.pointer("mouseup", 1)
        time.sleep(0.5)
        self.assertEqual(self.queue(), [b, c, a])
        self.click(ROW, 1)
        self.wait_until(lambda: self.row_classes("selected") == [False, True, False], "the second row selected")
        self.assertEqual(self.queue(), [b, c, a])

    def test_remove_and_clear(self):
        a, b, c = self.three_tracks()
        self.move_to(ROW, 1)
        self.wait_until(lambda: self.js("return getComputedStyle(document.querySelectorAll(arguments[0])[1]"
                                        ".querySelector('.pl-qi-remove')).opacity", ROW) == "1", "the cross to show")
        self.click(ROW + " .pl-qi-remove", 1)
        self.wait_until(lambda: self.queue() == [a, c], "the removal")
        self.wait_until(lambda: self.row_texts("pl-qi-title") == ["alpha", "gamma"], "the rows rebuilt")
        self.assertEqual(self.row_texts("pl-qi-idx"), ["01", "02"])
        self.assertEqual(self.row_classes("selected"), [False, False])  # the cross's click selects nothing

        self.click("#pl-clear-btn")
        self.wait_until(lambda: self.queue() == [], "the clear")
        self.wait_until(lambda: self.row_texts("pl-qi-title") == [], "no rows")
        self.wait_for_text("#pl-track-title", "No track loaded")
        self.assertTrue(self.js("return document.getElementById('pl-empty-hint').offsetHeight > 0"))
        self.assertEqual(self.text("#pl-empty-hint"), "Drop files here or click+ ADD FILES to build a queue")

    def test_add_files_through_the_dialog(self):
        track = self.audio("Picked.flac", 2)
        self.open_panel()
        self.click("#pl-add-btn")
        dialog = self.window.x_dialog_id()
        self.assertEqual(self.text("#pl-add-btn"), "OPENING...")
        self.assertTrue(self.js("return document.getElementById('pl-add-btn').disabled"))
        self.window.pick_in_dialog(dialog, track, f"return document.querySelectorAll('{ROW}').length > 0")
        self.wait_for_text("#pl-add-btn", "+ ADD FILES")
        self.assertFalse(self.js("return document.getElementById('pl-add-btn').disabled"))
        self.assertEqual(self.queue(), [track])
        # Picked files are probed at once: the length is there before the entry is decoded.
        self.assertEqual(self.row_texts("pl-qi-dur"), ["0:02"])
        self.assertEqual(self.row_texts("pl-qi-title"), ["Picked"])


class Drops(QueueTestCase):
    """Real XDND drags from a window of our own, moved with xdotool."""

    one_program_per_class = True

    def setUp(self):
        self.source_binary = self.program_named_by("ORVANE_DRAG_SOURCE", "the drag source program")
        super().setUp()

    def drag_from_source(self, paths, over):
        """Starts a drag of `paths` from a source window right of the widened window and
        moves it over the main column until `over` (a function) returns true: the page has seen
        the drag arrive. The button is still down."""
        source = subprocess.Popen([self.source_binary, "1100", "100"] + paths, env=self.window.env(),
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, source)
        self.window.x_window_id("drag source")
        self.pointer("mousemove", 1150, 150, "mousedown", 1)
        for x, y in [(1140, 150), (1120, 150), (700, 300), (400, 300)]:
            self.pointer("mousemove", x, y)
        # Each further move tells the page where the drag is, until it shows it has arrived.
        points = iter([(380, 310), (390, 300)] * 100)
        self.wait_until(lambda: over() or self.pointer("mousemove", *next(points)), "the drag over the page")

    def feedback(self):
        return self.js("const f = document.getElementById('drop-feedback');"
                       "return [getComputedStyle(f).display !== 'none', [...f.classList].sort(),"
                       " document.getElementById('pl-queue-list').classList.contains('drag-over')]")

    def test_dropped_files_and_folders_are_queued_and_open_the_panel(self):
        flac = self.audio("Loud.FLAC", 1)
        album = os.path.join(self.music_folder(), "album")
        os.makedirs(album)
        inner = self.audio(os.path.join("album", "inside.wav"), 1)
        dotted = os.path.join(self.music_folder(), "v1.0")
        os.makedirs(dotted)
        self.audio(os.path.join("v1.0", "skipped.wav"), 1)
        self.assertEqual(self.window_width(), 760)

        try:
            self.drag_from_source([flac, album, dotted], lambda: self.feedback()[0])
            self.wait_until(lambda: self.window_width() == 1060, "the panel to open for the drag")
            self.wait_until(lambda: self.feedback() == [True, ["ok"], True], "the drop feedback")
        finally:
            self.pointer("mouseup", 1)
        self.wait_until(lambda: self.queue() == [flac, inner], "the dropped files")
        self.wait_until(lambda: self.row_texts("pl-qi-title") == ["Loud", "inside"], "the rows")
        self.assertEqual(self.feedback(), [False, ["ok"], False])
        self.assertTrue(self.js("return document.getElementById('playlist-panel').classList.contains('visible')"))
        # The drop stays in the page: the view never goes to the dropped files.
        self.assertEqual(self.window.url(), "orvane://localhost/index.html")

    def test_a_drop_of_9000_files_with_long_paths_queues_them_all(self):
        # Their paths take more than the window takes from the page in one message.
        source = self.audio("source.wav", 1)
        name = "track {:04d}.wav"
        folder = os.path.join(self.music_folder(), "")
        folder += "f" * (134 - len(folder) - len(name.format(0)) - 1)
        os.makedirs(folder)
        paths = [os.path.join(folder, name.format(n)) for n in range(9000)]
        for path in paths:
            os.link(source, path)
        self.assertEqual({len(p.encode()) for p in paths}, {134})
        listed = os.path.join(self.window.folders.root, "dragged.txt")
        with open(listed, "w") as f:
            f.write("\n".join(paths) + "\n")
        try:
            self.drag_from_source(["--list", listed], lambda: self.feedback()[0])
            self.wait_until(lambda: self.feedback() == [True, ["ok"], True], "the drop feedback")
        finally:
            self.pointer("mouseup", 1)
        self.wait_until(lambda: len(self.queue()) == len(paths), "the 9,000 dropped files", timeout=60)
        self.assertEqual(self.queue(), paths)
        self.wait_until(lambda: self.row_texts("pl-qi-title")[:2] == ["track 0000", "track 0001"], "the rows")

    def test_a_drag_of_text_files_is_refused(self):
        notes = os.path.join(self.music_folder(), "notes.txt")
        with open(notes, "w") as f:
            f.write("not audio")
        try:
            self.drag_from_source([notes], lambda: self.feedback()[0])
            self.wait_until(lambda: self.feedback() == [True, ["bad"], False], "the refusal")
            self.assertEqual(self.window_width(), 1060)
            self.assertTrue(self.js("return document.getElementById('drop-feedback-label').offsetHeight > 0"))
            self.assertEqual(self.text("#drop-feedback"), "FORMAT NOT SUPPORTED")
        finally:
            self.pointer("mouseup", 1)
        self.wait_until(lambda: not self.feedback()[0], "the feedback to go")
        time.sleep(0.5)
        self.assertEqual(self.queue(), [])
        self.assertEqual(self.window.url(), "orvane://localhost/index.html")

    def test_a_drag_without_local_files_opens_the_panel_and_queues_nothing(self):
        self.assertEqual(self.window_width(), 760)
        try:
            self.drag_from_source(["https://example.invalid/song.mp3"], lambda: self.feedback()[0])
            self.wait_until(lambda: self.window_width() == 1060, "the panel to open for the drag")
            self.wait_until(lambda: self.feedback() == [True, ["ok"], True], "the drop feedback")
        finally:
            self.pointer("mouseup", 1)
        self.wait_until(lambda: not self.feedback()[0], "the feedback to go")
        self.assertEqual(self.feedback(), [False, ["ok"], False])
        self.assertEqual(self.queue(), [])
        self.assertEqual(self.window.url(), "orvane://localhost/index.html")


if __name__ == "__main__":
    unittest.main()
