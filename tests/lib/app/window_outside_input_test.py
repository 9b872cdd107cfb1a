"""Outside input through the real program's window: what the page sends and the files it names
(through drops, the dialog and the stored queue) do no more than the commands say.

Files that never start (a FIFO) or never end (/dev/zero) sit in the queue and among the
dialog's picks; every check is that the window still answers and the decoder goes on to the
next request. Without the fixes these tests hang in the program, which the waits report as a
failure; nothing here measures a time.
"""
import http.server
import json
import os
import socket
import threading
import unittest

from window_test import ProgramTestCase
from tones import tone_file  # noqa: E402  (on the path that window_test sets)

MIB = 1024 * 1024
REFUSED_MESSAGE = "refused: a message from the page may hold at most 1 MiB"


class CountingHttpServer:
    """An HTTP server on 127.0.0.1 that answers 404 and counts what it was asked."""

    def __init__(self):
        self.requests = []
        counted = self.requests

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                counted.append(self.path)
                self.send_error(404)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05})

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

    def address(self, name):
        return f"http://127.0.0.1:{self.server.server_address[1]}/{name}"


class OutsideInputTestCase(ProgramTestCase):
    def path(self, name):
        return os.path.join(self.window.folders.root, name)

    def tone(self, name):
        return tone_file(self.path(name), 0.5, rate=44100)

    def fifo(self, name):
        path = self.path(name)
        os.mkfifo(path)
        return path

    def endless(self, name):
        path = self.path(name)
        os.symlink("/dev/zero", path)
        return path

    def answers(self):
        """The window answers a command at once (a hung main thread would not)."""
        self.assertEqual(self.call("get_platform"), "linux")

    def queue(self):
        return [entry["path"] for entry in self.call("get_playback_info")["queue"]]


class PageMessages(OutsideInputTestCase):
    def test_oversized_messages_and_names_are_refused_and_nothing_is_stored(self):
        cases = [
            ("a preset name above 256 bytes", "save_preset", {"name": "n" * 257},
             "a preset name may be at most 256 bytes long; this one has 257"),
            ("a message above 1 MiB", "save_preset", {"name": "n" * (MIB + 1)}, REFUSED_MESSAGE),
            ("a log message above 1 MiB", "debug_log", {"msg": "m" * (2 * MIB)}, REFUSED_MESSAGE),
            ("a list of paths above 1 MiB", "add_to_queue", {"paths": ["/m/a.wav"] * (MIB // 8)},
             REFUSED_MESSAGE),
        ]
        for what, command, args, error in cases:
            with self.subTest(what):
                self.assertEqual(self.window.invoke(command, args), (None, error))
        self.assertEqual(self.call("list_presets"), [])
        self.assertFalse(os.path.exists(self.data_file("presets.json")))
        self.assertEqual(self.queue(), [])
        self.assertFalse(os.path.exists(self.data_file("queue.json")))
        self.assertNotIn("[JS] mmmm", self.window.stderr())

        self.assertIsNone(self.call("save_preset", {"name": "n" * 256}))
        self.assertEqual(self.call("list_presets"), ["n" * 256])

    def test_a_path_with_a_nul_inside_is_no_audio_file(self):
        text = self.path("hostname")
        with open(text, "w") as f:
            f.write("a text, not audio\n")
        for path in [text + "\u0000.wav", "/etc/hostname\u0000.mp3"]:
            with self.subTest(path=path):
                self.assertEqual(self.call("add_to_queue", {"paths": [path]}), [])
        self.assertEqual(self.queue(), [])
        self.assertFalse(os.path.exists(self.data_file("queue.json")))


class QueuedFiles(OutsideInputTestCase):
    def test_a_playlist_under_an_audio_name_fetches_nothing(self):
        with CountingHttpServer() as server:
            playlists = []
            for name in ("list.mp3", "list.m4a", "list.wav"):
                playlists.append(self.path(name))
                with open(playlists[-1], "w") as f:
                    f.write("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + server.address(name + ".ts") +
                            "\n#EXT-X-ENDLIST\n")
            track = self.tone("after.flac")
            self.assertEqual(self.call("add_to_queue", {"paths": playlists + [track]}), playlists + [track])
            for index in range(len(playlists)):
                self.assertIsNone(self.call("play_track_at", {"index": index}))
                self.window.wait_for_stderr(f"[ORVANE] Decode error ({playlists[index]}): probe: ")
            self.assertIsNone(self.call("play_track_at", {"index": len(playlists)}))
            self.window.wait_for_stderr(f"[ORVANE] Decode complete: {track} (")
            self.assertEqual(server.requests, [])

    def test_files_that_never_start_or_never_end_leave_the_decoder_and_window_answering(self):
        fifo, endless, track = self.fifo("pipe.wav"), self.endless("zero.mp3"), self.tone("tone.flac")
        self.assertEqual(self.call("add_to_queue", {"paths": [fifo, endless, track]}), [fifo, endless, track])
        self.window.wait_for_stderr(f"[ORVANE] Decode error ({fifo}): not a regular file")
        self.assertIsNone(self.call("play"))
        self.answers()
        self.assertIsNone(self.call("next_track"))
        self.window.wait_for_stderr(f"[ORVANE] Decode error ({endless}): not a regular file")
        self.assertIsNone(self.call("clear_queue"))
        self.assertEqual(self.call("add_to_queue", {"paths": [track]}), [track])
        self.window.wait_for_stderr(f"[ORVANE] Decode complete: {track} (")
        self.answers()

    def test_a_stored_queue_that_starts_with_a_fifo_is_restored_and_played_on(self):
        fifo, track = self.fifo("stored.wav"), self.tone("stored.flac")
        self.write_data_file("queue.json", json.dumps([fifo, track]))
        self.window.restart()
        self.window.wait_for_stderr(f"[ORVANE] Decode error ({fifo}): not a regular file")
        self.assertEqual(self.queue(), [fifo, track])
        self.assertIsNone(self.call("next_track"))
        self.window.wait_for_stderr(f"[ORVANE] Decode complete: {track} (")
        self.answers()


class DialogPicks(OutsideInputTestCase):
    def pick(self, path):
        self.window.execute("window.picked = undefined; window.__ORVANE__.invoke('open_audio_files', {})"
                            ".then((p) => { window.picked = p; }, (e) => { window.picked = 'error: ' + e; });")
        dialog = self.window.x_dialog_id()
        self.window.pick_in_dialog(dialog, path, "return window.picked !== undefined")
        return self.window.execute("return window.picked")

    def test_picked_files_that_never_start_or_never_end_are_queued_without_waiting(self):
        for path in (self.fifo("picked.wav"), self.endless("picked-zero.flac")):
            with self.subTest(path=path):
                self.assertEqual(self.pick(path), [path])
                self.answers()
                entry = next(e for e in self.call("get_playback_info")["queue"] if e["path"] == path)
                self.assertEqual(entry["duration_secs"], 0.0)  # the probe found nothing to read
        self.assertEqual(self.queue(), [self.path("picked.wav"), self.path("picked-zero.flac")])


if __name__ == "__main__":
    unittest.main()
