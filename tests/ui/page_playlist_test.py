"""The playlist panel, its scrub bar, transport and queue list, and file drags, on the test clock
(page_harness.py) with statuses the test makes up."""
import unittest

import page_harness
from page_harness import HOLD

# Fires pointer events at page coordinates the way the browser does: the target is the element
# under the point, or the one given.
POINTER = """
const fire = (type, x, y, target) => {
  const el = target || doc.elementFromPoint(x, y) || doc.body;
  el.dispatchEvent(new win.MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0 }));
};
const centreOf = (el) => { const r = el.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; };
"""


def entry(title, rate=44100, depth=16, kbps=None, duration=180.0, fmt="WAV"):
    return {"path": f"/music/{title}.{fmt.lower()}", "title": title, "format_str": fmt, "duration_secs": duration,
            "native_sample_rate": rate, "bit_depth": depth, "bit_rate_kbps": kbps}


def status(queue=(), current=0, position=0.0, duration=0.0, playing=False, decoding=False, loop="none",
           revision=None):
    """A status answer; with `revision`, one of a program that numbers its queues."""
    info = {"queue": list(queue), "current_index": current, "position_secs": position, "duration_secs": duration,
            "is_playing": playing, "is_decoding": decoding, "loop_mode": loop, "has_track": bool(queue)}
    if revision is not None:
        info["queue_revision"] = revision
    return info


class PlaylistTestCase(page_harness.PageTestCase):
    def open_page(self, info=None, **answers):
        return self.load(answers={"get_playback_info": info or status(), **answers})

    @staticmethod
    def commands(page, start=0, only=None):
        return [(c["command"], c["args"], c["at"]) for c in page.calls()[start:]
                if c["command"] not in ("get_clip_status", "get_vbass_level", "debug_log", "get_default_devices")
                and (only is None or c["command"] in only)]

    @staticmethod
    def shown(page):
        return ("visible" in page.classes("playlist-panel"), "active" in page.classes("pl-toggle-btn"))

    def open_panel(self, page):
        page.click("pl-toggle-btn")
        page.advance(0)

    def rows(self, page, part="pl-qi-title"):
        return page.run("return [...doc.querySelectorAll('#pl-queue-list .pl-queue-item .' + args[0])]"
                        ".map((e) => e.textContent)", part)

    def row_flags(self, page, name):
        return page.run("return [...doc.querySelectorAll('#pl-queue-list .pl-queue-item')]"
                        ".map((e) => e.classList.contains(args[0]))", name)

    def pointer(self, page, body, *args):
        return page.run("return (async () => {" + POINTER + body + "})();", *args)


class Opening(PlaylistTestCase):
    def test_the_panel_shows_after_the_window_widens_and_hides_before_it_narrows(self):
        page = self.open_page(toggle_playlist_panel=HOLD)
        start = len(page.calls())
        self.open_panel(page)
        widen = len(page.calls()) - 1
        self.assertEqual(self.commands(page, start), [("toggle_playlist_panel", {"open": True}, 0)])
        self.assertEqual(self.shown(page), (False, False))
        page.release(widen)
        self.assertEqual(self.shown(page), (True, True))
        page.advance(1000)
        self.assertEqual([(c, t) for c, _, t in self.commands(page, widen + 1)],
                         [("get_playback_info", 0), ("get_playback_info", 500), ("get_playback_info", 1000)])
        self.assertIn("live-mode", page.classes("device-bar"))

        page.click("pl-close-btn")
        narrow = len(page.calls()) - 1
        self.assertEqual(self.shown(page), (False, False))
        self.assertEqual(self.commands(page, narrow)[0][:2], ("toggle_playlist_panel", {"open": False}))
        page.release(narrow)
        page.advance(2000)
        self.assertEqual(self.commands(page, narrow + 1), [])
        page.click("pl-close-btn")  # closed already: nothing
        self.assertEqual(self.commands(page, narrow + 1), [])

    def test_quick_clicks_end_with_the_panel_the_button_the_poll_and_the_window_in_agreement(self):
        for clicks, answers, expected in [(2, (0, 1), (False, False)), (2, (1, 0), (False, False)),
                                          (3, (0, 1, 2), (True, True)), (3, (2, 1, 0), (True, True))]:
            with self.subTest(clicks=clicks, answers=answers):
                page = self.open_page(toggle_playlist_panel=HOLD)
                first = len(page.calls())
                for _ in range(clicks):
                    page.click("pl-toggle-btn")
                sent = [c for c in page.calls()[first:] if c["command"] == "toggle_playlist_panel"]
                self.assertEqual([c["args"]["open"] for c in sent], [True, False, True][:clicks])
                for n in answers:
                    page.release(first + n)
                self.assertEqual(self.shown(page), expected)
                start = len(page.calls())
                page.advance(1500)
                polls = self.commands(page, start, only=("get_playback_info",))
                self.assertEqual(len(polls), 3 if expected[0] else 0)


class NowPlaying(PlaylistTestCase):
    def badges(self, page):
        return tuple(page.text(i) for i in ("pl-track-title", "pl-format-badge", "pl-sr-badge", "pl-depth-badge"))

    def test_the_badges_and_times_of_a_status(self):
        cases = [
            (status([entry("CD", 44100, 16)], position=75.5, duration=80), ("CD", "WAV", "44.1 kHz", "16-bit"),
             ("1:15", "0:04")),
            (status([entry("A"), entry("Hi", 48000, 24, fmt="FLAC")], current=1, position=3725, duration=4000),
             ("Hi", "FLAC", "48 kHz", "24-bit"), ("62:05", "4:35")),
            (status([entry("Low", 800, 16)], position=9, duration=5), ("Low", "WAV", "800 Hz", "16-bit"),
             ("0:09", "0:00")),
            (status([entry("Radio", 48000, None, 320, fmt="MP3")], position=1, duration=2, decoding=True),
             ("Radio", "LOADING", "48 kHz", "320 kbps"), ("0:01", "0:01")),
            (status([entry("", 22050, 0, 0, fmt="AAC")], position=0, duration=0), ("Unknown", "AAC", "22.1 kHz", ""),
             ("0:01", "0:01")),
            (status([entry("A")], current=4, duration=10), ("Unknown", "", "", ""), ("0:00", "0:10")),
        ]
        page = self.open_page()
        self.open_panel(page)
        for info, badges, times in cases:
            with self.subTest(badges=badges):
                page.answer("get_playback_info", info)
                page.advance(500)
                self.assertEqual(self.badges(page), badges)
                self.assertEqual((page.text("pl-time-current"), page.text("pl-time-remain")), times)
        self.assertEqual(page.run("return doc.getElementById('pl-scrub-fill').style.width"), "0%")

        page.answer("get_playback_info", status())
        page.advance(500)
        self.assertEqual(page.text("pl-track-title"), "No track loaded")
        self.assertEqual(page.run("return doc.getElementById('pl-track-meta').style.visibility"), "hidden")
        self.assertEqual((page.text("pl-time-current"), page.text("pl-time-remain")), ("0:00", "0:10"))

    def test_the_play_glyph_the_loop_label_and_the_device_bar_follow_the_status(self):
        page = self.open_page()
        self.open_panel(page)
        page.run("doc.querySelector('#output-select .custom-select-box').click(); return test.settle();")
        self.assertIn("open", page.classes("output-select"))
        for info, glyph, label, mode in [
                (status([entry("A")], playing=True, loop="all"), "\u23F8", "ALL", "file-mode"),
                (status([entry("A")], decoding=True, loop="one"), "\u25B6", "ONE", "file-mode"),
                (status([], playing=True, decoding=True, loop="one"), "\u23F8", "ONE", "live-mode"),
                (status([entry("A")], loop="none"), "\u25B6", "OFF", "live-mode")]:
            with self.subTest(info=info):
                page.answer("get_playback_info", info)
                page.advance(500)
                self.assertEqual((page.text("pl-btn-play"), page.text("pl-loop-label")), (glyph, label))
                self.assertEqual(page.classes("device-bar"), [mode])
                self.assertNotIn("open", page.classes("output-select"))  # file mode closes the lists
                self.assertEqual("active" in page.classes("pl-btn-loop"), label != "OFF")

    def test_the_device_bar_takes_a_mode_only_from_a_status(self):
        page = self.open_page(status([entry("A")], duration=9))
        box = ("const s = getComputedStyle(doc.querySelector('#output-select .custom-select-box'));"
               "return [s.borderTopColor, s.color];")
        self.assertEqual(page.classes("device-bar"), [])
        self.assertEqual(page.run(box), ["rgba(61, 159, 255, 0.45)", "rgba(61, 159, 255, 0.8)"])
        self.open_panel(page)
        self.assertEqual(page.classes("device-bar"), ["live-mode"])
        self.assertEqual(page.run(box), ["rgba(61, 159, 255, 0.32)", "rgba(61, 159, 255, 0.75)"])

    def test_closed_in_file_mode_the_bar_is_watched_until_playback_ends(self):
        page = self.open_page(status([entry("A")], playing=True, duration=9))
        self.open_panel(page)
        self.assertEqual(page.classes("device-bar"), ["file-mode"])
        self.assertEqual(page.run("return getComputedStyle(doc.getElementById('pl-toggle-btn')).pointerEvents"),
                         "auto")
        page.click("pl-toggle-btn")
        page.advance(0)
        start = len(page.calls())
        page.advance(1000)
        self.assertEqual(len(self.commands(page, start, only=("get_playback_info",))), 2)
        self.assertFalse(self.shown(page)[0])
        page.answer("get_playback_info", status([entry("A")], duration=9))  # the file has ended
        page.advance(500)
        self.assertEqual(page.classes("device-bar"), ["live-mode"])
        start = len(page.calls())
        page.advance(3000)
        self.assertEqual(self.commands(page, start, only=("get_playback_info",)), [])


class Controls(PlaylistTestCase):
    def test_scrubbing_seeks_500_ms_after_the_last_move_and_on_release(self):
        page = self.open_page(status([entry("A")], position=10, duration=100, playing=True))
        self.open_panel(page)
        track = "const t = doc.getElementById('pl-scrub-track'); const r = t.getBoundingClientRect();"
        at = lambda f: f"r.left + r.width * {f}, r.top + 1"  # noqa: E731
        start = len(page.calls())
        fill = "return [parseFloat(doc.getElementById('pl-scrub-fill').style.width), parseFloat(doc.getElementById('pl-scrub-dot').style.left)];"
        self.pointer(page, track + f"fire('mousedown', {at(0.25)}, t);")
        self.assertAlmostEqual(page.run(fill)[0], 25, delta=0.5)
        page.advance(300)
        self.pointer(page, track + f"fire('mousemove', {at(0.5)}, doc.body);")
        page.advance(499)
        self.assertEqual(self.commands(page, start, only=("seek_to",)), [])
        page.advance(1)
        seeks = self.commands(page, start, only=("seek_to",))
        self.assertEqual([(c, t) for c, _, t in seeks], [("seek_to", 800)])
        position = seeks[0][1]["position"]
        self.assertAlmostEqual(position, 0.5, delta=0.005)
        self.assertEqual(page.run(fill), [round(position * 100, 2)] * 2)
        self.assertEqual(page.text("pl-time-current"), "0:10")  # the poll leaves the times alone while held
        page.advance(1000)  # held still: no more seeks
        self.pointer(page, track + f"fire('mouseup', {at(0.5)}, doc.body);")
        self.assertEqual([a["position"] for _, a, _ in self.commands(page, start, only=("seek_to",))],
                         [position, position])

        # A plain click seeks once, on release; beyond the ends counts as the ends.
        start = len(page.calls())
        self.pointer(page, track + f"fire('mousedown', {at(1.4)}, t); fire('mouseup', {at(1.4)}, doc.body);")
        page.advance(2000)
        self.assertEqual(self.commands(page, start, only=("seek_to",)), [("seek_to", {"position": 1}, page.now() - 2000)])
        page.advance(500)
        self.assertEqual(page.text("pl-time-current"), "0:10")

    def test_transport_buttons_send_their_command_and_poll(self):
        page = self.open_page(status([entry("A")], playing=True))
        self.open_panel(page)
        for button, command in [("pl-btn-prev", "prev_track"), ("pl-btn-stop", "stop_playback"),
                                ("pl-btn-next", "next_track"), ("pl-btn-play", "pause_playback")]:
            with self.subTest(button=button):
                start = len(page.calls())
                page.click(button)
                page.advance(0)
                sent = [c for c, _, _ in self.commands(page, start)]
                self.assertEqual(sent[-2:], [command, "get_playback_info"])
        page.answer("get_playback_info", status([entry("A")]))
        start = len(page.calls())
        page.click("pl-btn-play")
        page.advance(0)
        self.assertEqual([c for c, _, _ in self.commands(page, start)], ["get_playback_info", "play", "get_playback_info"])

    def test_the_loop_button_cycles_off_all_one(self):
        page = self.open_page()
        self.open_panel(page)
        for label, mode in [("ALL", "all"), ("ONE", "one"), ("OFF", "none"), ("ALL", "all")]:
            start = len(page.calls())
            page.click("pl-btn-loop")
            page.advance(0)
            self.assertEqual(self.commands(page, start, only=("set_loop_mode",))[0][1], {"mode": mode})
            self.assertEqual(page.text("pl-loop-label"), label)
            self.assertEqual("active" in page.classes("pl-btn-loop"), mode != "none")


class Queue(PlaylistTestCase):
    def test_rows_are_rebuilt_when_their_number_changes_and_updated_in_place_otherwise(self):
        queue = [entry(f"t{n}", duration=0) for n in range(1, 11)]
        queue[0]["title"] = 'a <b>"bold"</b> & co'
        page = self.open_page(status(queue))
        self.open_panel(page)
        self.assertEqual(self.rows(page, "pl-qi-idx")[:2] + self.rows(page, "pl-qi-idx")[-1:], ["01", "02", "10"])
        self.assertEqual(self.rows(page)[0], 'a <b>"bold"</b> & co')
        self.assertEqual(page.run("return doc.querySelectorAll('#pl-queue-list b').length"), 0)
        self.assertEqual(self.rows(page, "pl-qi-dur"), ["--:--"] * 10)
        self.assertEqual(self.rows(page, "pl-qi-arrow")[:2], ["▶", ""])
        page.run("doc.querySelectorAll('.pl-queue-item').forEach((r) => { r.__old = true; });")
        queue[0]["duration_secs"] = 75.5
        queue[0]["title"] = "renamed"
        page.answer("get_playback_info", status(queue, current=1))
        page.advance(500)
        self.assertEqual(self.rows(page, "pl-qi-dur")[:2], ["1:15", "--:--"])
        self.assertEqual(self.rows(page)[0], 'a <b>"bold"</b> & co')  # titles change only with a rebuild
        self.assertEqual(self.row_flags(page, "active")[:2], [False, True])
        self.assertTrue(page.run("return [...doc.querySelectorAll('.pl-queue-item')].every((r) => r.__old)"))
        page.answer("get_playback_info", status(queue[:9], current=1))
        page.advance(500)
        self.assertEqual(self.rows(page)[0], "renamed")
        self.assertFalse(page.run("return doc.querySelector('.pl-queue-item').__old === true"))
        self.assertEqual(page.run("return getComputedStyle(doc.getElementById('pl-empty-hint')).display"), "none")
        page.answer("get_playback_info", status())
        page.advance(500)
        self.assertEqual(self.rows(page), [])
        self.assertNotEqual(page.run("return getComputedStyle(doc.getElementById('pl-empty-hint')).display"), "none")

    def test_click_selects_double_click_plays_and_the_cross_removes(self):
        page = self.open_page(status([entry("a"), entry("b"), entry("c")]))
        self.open_panel(page)
        start = len(page.calls())
        page.run("doc.querySelectorAll('.pl-queue-item .pl-qi-title')[2].click();")
        self.assertEqual(self.row_flags(page, "selected"), [False, False, True])
        page.run("doc.querySelectorAll('.pl-queue-item .pl-qi-title')[0].click();")  # the current one
        self.assertEqual(self.row_flags(page, "selected"), [False, False, False])
        page.run("doc.querySelectorAll('.pl-queue-item')[1].dispatchEvent(new win.MouseEvent('dblclick', { bubbles: true }));")
        page.advance(0)
        self.assertEqual([(c, a) for c, a, _ in self.commands(page, start)][:2],
                         [("play_track_at", {"index": 1}), ("get_playback_info", {})])
        start = len(page.calls())
        page.run("doc.querySelectorAll('.pl-queue-item .pl-qi-remove')[2].click();")
        self.assertEqual([(c, a) for c, a, _ in self.commands(page, start)], [("remove_from_queue", {"index": 2})])
        self.assertEqual(self.row_flags(page, "selected"), [False, True, False])

    def test_a_drag_of_5_px_moves_an_entry_and_its_click_is_stopped(self):
        page = self.open_page(status([entry("a"), entry("b"), entry("c")]))
        self.open_panel(page)
        start = len(page.calls())
        marks = "return [...doc.querySelectorAll('.pl-queue-item')].map((r) => r.className.replace('pl-queue-item', '').trim());"
        rows = "const rows = [...doc.querySelectorAll('.pl-queue-item')]; const [x, y] = centreOf(rows[0]); const [, y2] = centreOf(rows[2]);"
        self.pointer(page, rows + "fire('mousedown', x, y, rows[0]); fire('mousemove', x, y + 4);")
        self.assertEqual(self.pointer(page, marks), ["active", "", ""])
        self.pointer(page, rows + "fire('mousemove', x, y + 5);")
        self.assertEqual(self.pointer(page, marks), ["active drag-source", "", ""])
        self.pointer(page, rows + "fire('mousemove', x, y2);")
        self.assertEqual(self.pointer(page, marks), ["active drag-source", "", "drag-target"])
        self.pointer(page, rows + "fire('mouseup', x, y2); fire('click', x, y2, doc.getElementById('pl-queue-list'));")
        page.advance(0)
        self.assertEqual([(c, a) for c, a, _ in self.commands(page, start)][:2],
                         [("reorder_queue", {"from": 0, "to": 2}), ("get_playback_info", {})])
        self.assertEqual(self.pointer(page, marks), ["active", "", ""])

        # A press and release without 5 px is a click: it selects and sends nothing.
        start = len(page.calls())
        self.pointer(page, rows + "const [, y1] = centreOf(rows[1]); fire('mousedown', x, y1, rows[1]);"
                                  "fire('mousemove', x, y1 + 4); fire('mouseup', x, y1 + 4); fire('click', x, y1, rows[1]);")
        self.assertEqual(self.row_flags(page, "selected"), [False, True, False])
        self.assertEqual(self.commands(page, start, only=("reorder_queue",)), [])

    def test_a_poll_answered_during_a_move_does_not_keep_the_old_order(self):
        queue = [entry("a"), entry("b"), entry("c")]
        page = self.open_page(status(queue), reorder_queue=HOLD)
        self.open_panel(page)
        rows = "const rows = [...doc.querySelectorAll('.pl-queue-item')]; const [x, y] = centreOf(rows[0]); const [, y2] = centreOf(rows[2]);"
        self.pointer(page, rows + "fire('mousedown', x, y, rows[0]); fire('mousemove', x, y2); fire('mouseup', x, y2);")
        move = [i for i, c in enumerate(page.calls()) if c["command"] == "reorder_queue"][0]
        page.advance(1000)  # polls answered before the program has moved the entry
        self.assertEqual(self.rows(page), ["a", "b", "c"])
        page.answer("get_playback_info", status([queue[1], queue[2], queue[0]], current=2))
        page.release(move)
        self.assertEqual(self.rows(page), ["b", "c", "a"])

    def test_a_move_released_without_its_click_does_not_stop_the_next_click(self):
        page = self.open_page(status([entry("a"), entry("b"), entry("c")]))
        self.open_panel(page)
        start = len(page.calls())
        rows = "const rows = [...doc.querySelectorAll('.pl-queue-item')]; const [x, y] = centreOf(rows[0]);"
        # Released over its own row, then outside every row: nothing is sent, and no click follows.
        for release in ("y + 6", "y + 400"):
            self.pointer(page, rows + f"fire('mousedown', x, y, rows[0]); fire('mousemove', x, {release});"
                                      f"fire('mouseup', x, {release}, doc.body);")
        page.advance(0)
        self.assertEqual(self.commands(page, start, only=("reorder_queue",)), [])
        self.pointer(page, rows + "const [, y2] = centreOf(rows[2]); fire('mousedown', x, y2, rows[2]);"
                                  "fire('mouseup', x, y2, rows[2]); fire('click', x, y2, rows[2]);")
        self.assertEqual(self.row_flags(page, "selected"), [False, False, True])


# Makes the status answer in the page: a playing queue of args[0] entries, the current one
# args[1], numbered args[2] (none when null).
LONG_STATUS = """
const [count, current, revision] = args;
const queue = Array.from({ length: count }, (_, i) => ({ path: '/m/' + i + '.wav', title: 't' + i, format_str: 'WAV',
  duration_secs: 60 + (i % 60), native_sample_rate: 44100, bit_depth: 16, bit_rate_kbps: null }));
const info = { queue, current_index: current, position_secs: 1, duration_secs: 60, is_playing: true,
  is_decoding: false, loop_mode: 'none', has_track: true };
if (revision !== null) info.queue_revision = revision;
test.setAnswer('get_playback_info', { value: JSON.stringify(info) });
"""

# Records every change below the queue list from now on; CHANGED_ROWS reads the indices of the
# rows they touched (-1: the list itself).
WATCH_ROWS = """
win.__rowChanges = [];
new win.MutationObserver((records) => {
  for (const r of records) {
    const node = r.target.nodeType === 1 ? r.target : r.target.parentElement;
    const row = node.closest('.pl-queue-item');
    win.__rowChanges.push(row ? Number(row.dataset.index) : -1);
  }
}).observe(doc.getElementById('pl-queue-list'), { subtree: true, childList: true, attributes: true, characterData: true });
"""
CHANGED_ROWS = "return test.settle().then(() => [...new Set(win.__rowChanges)].sort((a, b) => a - b));"

# Scrolls the queue list to args[0] px; answers the 1-based numbers of the rows in view.
SCROLL_TO = """
const list = doc.getElementById('pl-queue-list');
list.scrollTop = args[0];
list.dispatchEvent(new win.Event('scroll'));
const box = list.getBoundingClientRect();
return [...list.querySelectorAll('.pl-queue-item')].filter((row) => {
  const r = row.getBoundingClientRect();
  return r.bottom > box.top && r.top < box.bottom;
}).map((row) => row.querySelector('.pl-qi-idx').textContent);
"""


class LongQueue(PlaylistTestCase):
    def test_a_status_that_changes_nothing_touches_no_row(self):
        queue = [entry(f"t{n}", duration=60 + n) for n in range(30)]
        for revision in (7, None):  # a program that numbers its queues, and one that does not
            with self.subTest(revision=revision):
                page = self.open_page(status(queue, current=2, playing=True, revision=revision))
                self.open_panel(page)
                page.run(WATCH_ROWS)
                page.advance(1500)
                self.assertEqual(page.run(CHANGED_ROWS), [])
                self.assertEqual(self.rows(page, "pl-qi-arrow")[:3], ["", "", "▶"])
                sent = [a for _, a, _ in self.commands(page, only=("get_playback_info",))]
                self.assertEqual(sent[1:], [{"queue_revision": 7}] * 3 if revision is not None else [{}] * 3)
                # The next track: its row and the one before it change, no other.
                page.answer("get_playback_info", status(queue, current=3, playing=True, revision=revision))
                page.advance(500)
                self.assertEqual(page.run(CHANGED_ROWS), [2, 3])

    def test_a_new_queue_is_taken_and_an_answer_without_it_keeps_the_rows(self):
        page = self.open_page(status([entry("a"), entry("b")], revision=1))
        self.open_panel(page)
        page.answer("get_playback_info", status([entry("a"), entry("b"), entry("c")], current=1, revision=2))
        page.advance(500)
        self.assertEqual(self.rows(page), ["a", "b", "c"])
        page.advance(500)
        self.assertEqual([a for _, a, _ in self.commands(page, only=("get_playback_info",))][-2:],
                         [{"queue_revision": 1}, {"queue_revision": 2}])
        self.assertEqual((self.rows(page), self.rows(page, "pl-qi-arrow")), (["a", "b", "c"], ["", "▶", ""]))
        self.assertEqual(page.text("pl-track-title"), "b")
        # A program that stops numbering its queues sends them whole again.
        page.answer("get_playback_info", status([entry("d")]))
        page.advance(1000)
        self.assertEqual(self.rows(page), ["d"])
        self.assertEqual([a for _, a, _ in self.commands(page, only=("get_playback_info",))][-1], {})

    def test_polls_never_overlap_and_a_poll_after_a_command_waits_for_the_one_out(self):
        page = self.open_page(status([entry("a")], revision=1), get_playback_info=HOLD)
        self.open_panel(page)
        page.advance(2000)
        polls = [i for i, c in enumerate(page.calls()) if c["command"] == "get_playback_info"]
        self.assertEqual(len(polls), 1)
        page.click("pl-btn-next")
        page.advance(0)
        self.assertEqual([c for c, _, _ in self.commands(page, polls[0] + 1)], ["next_track"])
        page.release(polls[0], status([entry("a")], revision=1))
        polls = [i for i, c in enumerate(page.calls()) if c["command"] == "get_playback_info"]
        self.assertEqual(len(polls), 2)  # the command's poll, once the first was answered
        page.advance(1000)
        self.assertEqual(len([c for c in page.calls() if c["command"] == "get_playback_info"]), 2)
        page.release(polls[1], status([entry("a")], revision=1))
        page.answer("get_playback_info", status([entry("a")], revision=1))
        page.advance(500)
        self.assertEqual(len([c for c in page.calls() if c["command"] == "get_playback_info"]), 3)

    def test_a_queue_of_100000_entries_draws_the_rows_in_view(self):
        page = self.open_page()
        page.run(LONG_STATUS, 100000, 99999, 3)
        self.open_panel(page)
        self.assertLess(len(self.rows(page)), 40)
        view = page.run(SCROLL_TO, 0)
        self.assertEqual(view[:2], ["01", "02"])
        self.assertEqual(page.run("return doc.getElementById('pl-queue-list').scrollHeight"), 100000 * 34)
        view = page.run(SCROLL_TO, 50000 * 34)
        self.assertEqual(view[0], "50001")
        self.assertEqual(len(view), len(set(view)))
        self.assertEqual([int(n) for n in view], list(range(50001, 50001 + len(view))))
        self.assertLess(len(self.rows(page)), 40)
        row = "[...doc.querySelectorAll('.pl-queue-item')].find((r) => r.dataset.index === '50000')"
        self.assertEqual(page.run(f"const r = {row}; return [r.querySelector('.pl-qi-title').textContent,"
                                  " r.querySelector('.pl-qi-title').title, r.querySelector('.pl-qi-dur').textContent]"),
                         ["t50000", "/m/50000.wav", "1:20"])
        start = len(page.calls())
        page.run(f"{row}.dispatchEvent(new win.MouseEvent('dblclick', {{ bubbles: true }}));")
        page.advance(0)
        self.assertEqual(self.commands(page, start)[0][:2], ("play_track_at", {"index": 50000}))
        # Scrolled to its end, the list shows the current entry last.
        view = page.run(SCROLL_TO, 100000 * 34)
        self.assertEqual(view[-1], "100000")
        self.assertEqual(page.run("const rows = [...doc.querySelectorAll('.pl-queue-item')];"
                                  "return rows[rows.length - 1].querySelector('.pl-qi-arrow').textContent"), "▶")
        # Scrolled back, a poll that changes nothing touches none of the rows drawn anew.
        page.run(SCROLL_TO, 0)
        page.run(WATCH_ROWS)
        page.advance(500)
        self.assertEqual(page.run(CHANGED_ROWS), [])

    def test_a_queue_taller_than_a_page_may_be_is_scrolled_through_a_shorter_box(self):
        page = self.open_page()
        page.run(LONG_STATUS, 600000, 0, 1)
        self.open_panel(page)
        height = page.run("return doc.getElementById('pl-queue-list').scrollHeight")
        self.assertLess(height, 600000 * 34)
        self.assertEqual(page.run(SCROLL_TO, 0)[0], "01")
        view = page.run(SCROLL_TO, height)
        self.assertEqual(view[-1], "600000")
        self.assertEqual([int(n) for n in view], list(range(600001 - len(view), 600001)))
        view = page.run(SCROLL_TO, height / 2)
        self.assertEqual([int(n) for n in view], list(range(int(view[0]), int(view[0]) + len(view))))
        self.assertLess(abs(int(view[0]) - 300000), 100)


class FileDrags(PlaylistTestCase):
    def feedback(self, page):
        return page.run("const f = doc.getElementById('drop-feedback');"
                        "return [f.style.display === 'flex', [...f.classList].sort(),"
                        " doc.getElementById('pl-queue-list').classList.contains('drag-over')]")

    def test_a_drag_opens_the_panel_and_shows_whether_it_can_be_dropped(self):
        cases = [  # dragged paths, refused, sent on drop
            (["C:\\Music\\Song.FLAC", "/tmp/readme.txt"], False, ["C:\\Music\\Song.FLAC"]),
            (["/tmp/notes.txt", "/tmp/v1.0"], True, []),
            (["/home/me/Album", "/home/me/b.M4A", "/home/me/c.aac", "/x/d.Mp3", "/x/e.wav"], False,
             ["/home/me/Album", "/home/me/b.M4A", "/home/me/c.aac", "/x/d.Mp3", "/x/e.wav"]),
            ([], False, []),
        ]
        for paths, refused, sent in cases:
            with self.subTest(paths=paths):
                page = self.open_page(add_to_queue=sent)
                start = len(page.calls())
                page.emit("file-drag-enter", {"paths": paths})
                page.advance(0)
                self.assertEqual(self.commands(page, start)[0][:2], ("toggle_playlist_panel", {"open": True}))
                self.assertEqual(self.feedback(page), [True, ["bad" if refused else "ok"], not refused])
                label = page.run("return doc.getElementById('drop-feedback-label').offsetHeight > 0")
                self.assertEqual(label, refused)
                start = len(page.calls())
                page.emit("file-drop", {"paths": paths})
                page.advance(0)
                self.assertEqual(self.feedback(page)[0::2], [False, False])
                drops = self.commands(page, start, only=("add_to_queue",))
                self.assertEqual(drops, [("add_to_queue", {"paths": sent}, page.now())] if sent else [])

    def test_a_drop_that_adds_opens_a_closed_panel_and_a_late_enter_does_not_undo_it(self):
        page = self.open_page(add_to_queue=["/m/a.wav"])
        page.emit("file-drop", {"paths": ["/m/a.wav"]})
        page.advance(0)
        self.assertTrue(self.shown(page)[0])
        page.answer("add_to_queue", [])
        page.click("pl-close-btn")
        page.advance(0)
        page.emit("file-drop", {"paths": ["/m/empty"]})
        page.advance(0)
        self.assertFalse(self.shown(page)[0])

        # The panel opens for the drag while the drop is already done: no feedback stays.
        page = self.open_page(toggle_playlist_panel=HOLD)
        start = len(page.calls())
        page.emit("file-drag-enter", {"paths": ["/m/a.wav"]})
        page.emit("file-drag-leave", None)
        page.release(start)
        self.assertEqual(self.feedback(page), [False, [], False])

    def test_a_drop_of_thousands_of_long_paths_goes_in_parts_that_the_window_takes(self):
        # 9,000 paths of 134 bytes and more: over 1 MiB in one message. Some are not ASCII.
        paths = [f"/home/listener/Music/{'é' if n % 3 == 0 else 'e'}{'音' if n % 5 == 0 else 'x'}/"
                 + "a-long-folder-name-for-a-test" * 4 + f"/track {n:05d}.flac" for n in range(9000)]
        self.assertTrue(all(len(p.encode()) >= 134 for p in paths))
        page = self.open_page(add_to_queue=HOLD)
        page.run("win.__warnings = []; win.console.warn = (...a) => win.__warnings.push(a.map(String).join(' '));")
        start = len(page.calls())
        page.emit("file-drop", {"paths": paths})
        drops = lambda: [(i, c) for i, c in enumerate(page.calls())  # noqa: E731
                         if i >= start and c["command"] == "add_to_queue"]
        sent = []
        while sum(map(len, sent)) < len(paths):
            page.advance(0)
            self.assertEqual(len(drops()), len(sent) + 1)  # a part goes once the one before is added
            index, call = drops()[-1]
            sent.append(call["args"]["paths"])
            size = page.run("return new TextEncoder().encode(JSON.stringify(['invoke', 'add_to_queue',"
                            " JSON.stringify({ paths: args[0] })])).length", sent[-1])
            self.assertLessEqual(size, 1024 * 1024)
            page.release(index, sent[-1])
        page.advance(0)
        self.assertEqual(len(drops()), len(sent))
        self.assertGreater(len(sent), 1)
        self.assertEqual([p for part in sent for p in part], paths)
        self.assertTrue(self.shown(page)[0])
        self.assertEqual(page.run("return win.__warnings"), [])

        # A part the program refuses ends the drop with the warning; what went before is shown.
        page = self.open_page(status([entry("a")]), add_to_queue=HOLD)
        page.run("win.__warnings = []; win.console.warn = (...a) => win.__warnings.push(a.map(String).join(' '));")
        start = len(page.calls())
        page.emit("file-drop", {"paths": paths[:4000]})
        page.release(drops()[0][0], ["/m/a.wav"])
        page.release(drops()[1][0], error="refused")
        page.advance(0)
        self.assertEqual(len(drops()), 2)
        self.assertEqual(page.run("return win.__warnings"), ["[ORVANE] drag-drop error: refused"])
        self.assertTrue(self.shown(page)[0])
        self.assertEqual(self.rows(page), ["a"])


class Buttons(PlaylistTestCase):
    def test_add_files_waits_for_the_dialog_and_clear_empties_the_queue(self):
        page = self.open_page(status([entry("a")]), open_audio_files=HOLD)
        self.open_panel(page)
        start = len(page.calls())
        page.click("pl-add-btn")
        self.assertEqual(page.text("pl-add-btn"), "OPENING...")
        self.assertTrue(page.run("return doc.getElementById('pl-add-btn').disabled"))
        page.advance(2000)
        page.release([i for i, c in enumerate(page.calls()) if c["command"] == "open_audio_files"][0], error="no dialog")
        self.assertEqual(page.text("pl-add-btn"), "+ ADD FILES")
        self.assertFalse(page.run("return doc.getElementById('pl-add-btn').disabled"))
        start = len(page.calls())
        page.answer("clear_queue", None)
        page.click("pl-clear-btn")
        page.advance(0)
        self.assertEqual([c for c, _, _ in self.commands(page, start)][:2], ["clear_queue", "get_playback_info"])


if __name__ == "__main__":
    unittest.main()
