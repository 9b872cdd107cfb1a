"""The play queue and the transport of the real program in its window, heard on a private
PulseAudio server: what the sink plays is recorded from its monitor and its tones told apart.

Every test that plays starts its own sound server (one null sink, and a silent null source as the
default input, so that live input adds nothing) and its own program; the tests that play nothing
share one per class. Each makes its audio files with ffmpeg in its own folder. Tones are short; every wait polls with a generous deadline, since a new
stream, the decoder's prebuffer and the track-start gate all add delay.
"""
import json
import os
import shutil
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402
from tones import tone_file  # noqa: E402
from window_sound import Recording, tone_amplitude  # noqa: E402

SINK = "orvane_out"
DEADLINE = 20.0


def changes(tones):
    """The tones with repeats in a row left out: a dropout of a loaded machine can split one."""
    return [tone for i, tone in enumerate(tones) if i == 0 or tones[i - 1] != tone]


class PlaylistTestCase(harness.WindowTestCase):
    """A program playing to its own sound server's only sink, engine bypassed: one per test,
    or with `one_program_per_class` one per class, for tests that play nothing; each of them
    finds the queue empty and not stored, the loop mode "none" and an empty music folder."""

    tones = (440, 880)

    @staticmethod
    def start_program(owner, binary):
        owner.pulse = PulseServer(sinks=[(SINK, "Test Output")], rate=48000)
        owner.pulse.start()
        owner.pulse.add_null_source("orvane_silence", "Silence")
        owner.pulse.pactl("set-default-source", "orvane_silence")
        owner.window = harness.Window(binary, env=owner.pulse.env(base={}))
        owner.window.start()
        # The page starts the stream on the default devices by itself; bypass keeps the
        # tones clean (only the fixed pre-gain remains).
        _, error = owner.window.invoke("set_param", {"key": "bypass", "value": 1})
        if error is not None:
            raise harness.WindowError(f"bypass could not be set: {error}")

    def setUp(self):
        super().setUp()
        self.files = os.path.join(self.window.folders.root, "music")
        shutil.rmtree(self.files, ignore_errors=True)
        os.makedirs(self.files)

    def reset_program(self):
        self.call("clear_queue")
        self.call("set_loop_mode", {"mode": "none"})
        if os.path.exists(self.stored_queue_path()):
            os.remove(self.stored_queue_path())

    def info(self):
        return self.call("get_playback_info")

    def queue_paths(self):
        return [entry["path"] for entry in self.info()["queue"]]

    def stored_queue_path(self):
        return os.path.join(self.window.folders.config, "velmarin", "ORVANE DESKTOP", "queue.json")

    def stored_queue(self):
        with open(self.stored_queue_path()) as f:
            return json.load(f)

    def tone(self, name, frequency, seconds, **options):
        return tone_file(os.path.join(self.files, name), seconds, frequency, **options)

    def record(self):
        return self.record_sink(SINK)

    def record_sink(self, sink):
        recorder = Recording(self.pulse, sink, os.path.join(self.window.folders.root, sink + ".f32"), self.tones)
        self.addCleanup(recorder.stop)
        return recorder

    def failure_details(self):
        return f"; status: {self.info()}\nthe program's last lines:\n{self.program_lines()}"

    def program_lines(self, count=40):
        """The end of the program's standard error, without the per-block file lines."""
        lines = [line for line in self.window.stderr().splitlines() if "FILE-CB#" not in line]
        return "\n".join(lines[-count:])

    def wait_for_status(self, what, timeout=DEADLINE, **fields):
        """Waits until get_playback_info shows every given field with the given value."""
        def matches():
            info = self.info()
            return info if all(info[key] == value for key, value in fields.items()) else None
        return self.wait_until(matches, what + f" ({fields})", timeout)

    def wait_for_tones(self, recorder, expected, timeout=DEADLINE):
        """Waits until the recorded tone sequence ends with `expected`."""
        n = len(expected)
        self.wait_until(lambda: recorder.tone_sequence()[-n:] == list(expected),
                        f"the tones {expected} (heard so far: {recorder.tone_sequence()})", timeout)

    def timed_position(self):
        """(monotonic time, position_secs): the time is the middle of the request."""
        before = time.monotonic()
        position = self.info()["position_secs"]
        return (before + time.monotonic()) / 2, position


class QueueFilling(PlaylistTestCase):
    one_program_per_class = True

    def test_a_folder_adds_its_audio_files_depth_first_in_byte_order(self):
        top = os.path.join(self.files, "album")
        inner = os.path.join(top, "A")
        os.makedirs(inner)
        tracks = {
            "inner": self.tone(os.path.join(inner, "x.wav"), 440, 0.3),
            "flac": self.tone(os.path.join(top, "C.FLAC"), 440, 0.3),
            "ten": self.tone(os.path.join(top, "10.wav"), 440, 0.3),
            "nine": self.tone(os.path.join(top, "9.Wav"), 440, 0.3),
            "a": self.tone(os.path.join(top, "a.mp3"), 440, 0.3),
            "b": self.tone(os.path.join(top, "b.mp3"), 440, 0.3),
        }
        with open(os.path.join(top, "notes.txt"), "w") as f:
            f.write("not audio")
        link = os.path.join(top, "link.wav")
        os.symlink(tracks["a"], link)
        os.symlink(inner, os.path.join(top, "linked folder"))  # a link to a folder: not followed
        expected = [tracks["ten"], tracks["nine"], tracks["inner"], tracks["flac"], tracks["a"],
                    tracks["b"], link]

        self.assertEqual(self.call("add_to_queue", {"paths": [top]}), expected)
        self.assertEqual(self.stored_queue(), expected)
        info = self.info()
        self.assertEqual([entry["path"] for entry in info["queue"]], expected)
        self.assertEqual([(entry["title"], entry["format_str"]) for entry in info["queue"]],
                         [("10", "WAV"), ("9", "WAV"), ("x", "WAV"), ("C", "FLAC"), ("a", "MP3"),
                          ("b", "MP3"), ("link", "WAV")])
        self.assertEqual(info["current_index"], 0)
        self.assertIs(info["is_playing"], False)

        # The first entry is decoded, and gets its numbers, but nothing plays.
        info = self.wait_for_status("the first entry to be decoded", has_track=True, is_decoding=False)
        self.assertEqual(info["queue"][0]["native_sample_rate"], 48000)
        self.assertEqual(info["queue"][0]["bit_depth"], 16)
        self.assertAlmostEqual(info["queue"][0]["duration_secs"], 0.3, delta=0.01)
        self.assertEqual(info["queue"][1]["native_sample_rate"], 0)
        self.assertIs(info["is_playing"], False)

        # Adding more lengthens the queue and leaves the current entry alone.
        more = self.tone("more.flac", 880, 0.3)
        self.assertEqual(self.call("add_to_queue", {"paths": [more, top + "/notes.txt"]}), [more])
        self.assertEqual(self.stored_queue(), expected + [more])
        self.assertEqual(self.info()["current_index"], 0)

    def test_files_picked_in_the_dialog_are_queued_with_their_numbers(self):
        track = self.tone("Picked.FLAC", 440, 0.5)
        self.window.execute("window.picked = undefined; window.__ORVANE__.invoke('open_audio_files', {})"
                            ".then((p) => { window.picked = p; }, (e) => { window.picked = 'error: ' + e; });")
        dialog = self.window.x_dialog_id()  # it has no title of its own
        self.window.pick_in_dialog(dialog, track, "return window.picked !== undefined")
        self.assertEqual(self.window.execute("return window.picked"), [track])

        self.assertEqual(self.stored_queue(), [track])
        entry = self.info()["queue"][0]
        # Picked files are probed at once, before their turn to be decoded.
        self.assertEqual((entry["path"], entry["title"], entry["format_str"], entry["native_sample_rate"]),
                         (track, "Picked", "FLAC", 48000))
        self.assertAlmostEqual(entry["duration_secs"], 0.5, delta=0.01)

    def test_paths_without_audio_endings_add_nothing(self):
        notes = os.path.join(self.files, "notes.txt")
        with open(notes, "w") as f:
            f.write("not audio")
        self.assertEqual(self.call("add_to_queue", {"paths": [notes, self.files]}), [])
        self.assertFalse(os.path.exists(self.stored_queue_path()))
        self.assertEqual(self.info()["queue"], [])
        # Only the name counts: a missing file with an audio ending is queued.
        missing = os.path.join(self.files, "GONE.MP3")
        self.assertEqual(self.call("add_to_queue", {"paths": [missing]}), [missing])
        self.assertEqual(self.stored_queue(), [missing])


class Transport(PlaylistTestCase):
    tones = (440, 660, 880)

    def test_play_advances_the_position_with_the_clock(self):
        track = self.tone("long.wav", 440, 4)
        recorder = self.record()
        self.call("add_to_queue", {"paths": [track]})
        self.call("play")
        self.wait_until(lambda: self.info()["position_secs"] > 0.2, "the track to play")
        start_time, start_position = self.timed_position()
        time.sleep(1.5)
        end_time, end_position = self.timed_position()
        # Never ahead of the clock; on a loaded machine the sound server may fall behind it.
        self.assertLessEqual(end_position - start_position, end_time - start_time + 0.35)
        info = self.info()
        self.assertIs(info["is_playing"], True)
        self.assertAlmostEqual(info["duration_secs"], 4.0, places=3)
        # Paused, the position is what the sink has played.
        self.call("pause_playback")
        self.wait_until(lambda: recorder.trailing_silence() > 0.3, "silence while paused")
        self.assertAlmostEqual(self.info()["position_secs"], recorder.seconds_of(440), delta=0.35)
        self.assertEqual(set(recorder.tone_sequence()), {440})
        self.call("play")

        # At the end of the only entry (loop mode "none") playback stops, the entry is
        # decoded again and the position goes back to 0.
        info = self.wait_for_status("the entry to be decoded again", is_decoding=False, has_track=True,
                                    is_playing=False, position_secs=0.0)
        self.assertEqual(info["current_index"], 0)
        self.wait_until(lambda: recorder.trailing_silence() > 0.5, "silence after the track")
        # A loaded machine may lose some of the recording, but never adds to it.
        self.assertLessEqual(recorder.seconds_of(440), 4.3)
        self.assertEqual(set(recorder.tone_sequence()), {440})

    def test_a_track_plays_on_when_another_output_device_is_chosen(self):
        self.pulse.add_null_sink("orvane_other", "Other Output")
        track = self.tone("long.wav", 440, 8, then=880)
        other = self.record_sink("orvane_other")
        self.call("add_to_queue", {"paths": [track]})
        self.call("play")
        self.wait_until(lambda: self.info()["position_secs"] > 1.0, "the track to play")
        self.assertIsNone(self.call("start_stream", {"inputName": None, "outputName": "Other Output"}))
        switched_at = self.info()["position_secs"]

        # The new device goes on with the same track where the old one stopped: the first
        # half's tone, then the second's, and the position keeps moving.
        self.wait_until(lambda: self.info()["position_secs"] > switched_at + 1.0,
                        "the position to move on after the switch")
        self.assertIs(self.info()["current_index"], 0)
        self.wait_for_tones(other, [440, 880])
        self.assertIs(self.info()["is_playing"], True)

    def test_seek_lands_at_the_fraction_of_the_track(self):
        # 2 s of 440 Hz, then 2 s of 880 Hz: half of the track is where the tone changes.
        track = self.tone("halves.flac", 440, 2, then=880)
        recorder = self.record()
        self.call("add_to_queue", {"paths": [track]})
        self.call("play")
        self.wait_until(lambda: self.info()["position_secs"] > 0.2, "the track to play")

        # Paused, the sink goes quiet; the seek lands exactly on its frame and nothing starts.
        self.call("pause_playback")
        self.wait_until(lambda: recorder.trailing_silence() > 0.3, "silence while paused")
        first_pause = self.info()["position_secs"]
        self.call("seek_to", {"position": 0.25})
        info = self.wait_for_status("the paused seek", is_decoding=False)
        self.assertEqual((info["position_secs"], info["is_playing"]), (1.0, False))
        self.assertGreater(recorder.trailing_silence(), 0.3)

        self.call("play")
        self.wait_until(lambda: self.info()["position_secs"] > 1.2, "playing on after the seek")
        self.wait_for_tones(recorder, [440, 440])

        # Playing, the seek plays on from half the track: the second tone follows at once.
        before_seek = self.info()["position_secs"]
        self.call("seek_to", {"position": 0.5})
        self.wait_until(lambda: (lambda i: not i["is_decoding"] and i["position_secs"] >= 2.0)(self.info()),
                        "the position to jump to half the track")
        self.wait_for_tones(recorder, [440, 880])
        # Paused, the position is what the sink has played: the second tone as far as the
        # position has gone beyond half the track (a seek that landed elsewhere, or that let the
        # first tone play out first, shows a difference); the first tone up to the first pause,
        # from 1.0 up to the position read just before the seek, and what was still on its way
        # to the sink then (under 1 s).
        self.call("pause_playback")
        self.wait_until(lambda: recorder.trailing_silence() > 0.3, "silence while paused")
        paused = self.info()["position_secs"]
        self.assertGreaterEqual(paused, 2.0)
        self.assertAlmostEqual(recorder.seconds_of(880), paused - 2.0, delta=0.35)
        self.assertLess(recorder.seconds_of(440), first_pause + (before_seek - 1.0) + 1.0)
        self.call("play")
        self.wait_for_status("the track to end", is_playing=False, is_decoding=False, position_secs=0.0)
        self.wait_until(lambda: recorder.trailing_silence() > 0.5, "silence after the track")
        self.assertLessEqual(recorder.seconds_of(880), 2.3)

        # Beyond the end counts as the end, below the start as the start.
        self.call("seek_to", {"position": 1.7})
        self.wait_for_status("the seek to the end", is_decoding=False, position_secs=4.0, is_playing=False)
        self.call("seek_to", {"position": -1})
        self.wait_for_status("the seek to the start", is_decoding=False, position_secs=0.0, is_playing=False)
        # Without a track a seek does nothing.
        self.call("clear_queue")
        self.assertIsNone(self.call("seek_to", {"position": 0.5}))
        self.assertEqual(self.info()["has_track"], False)

    def test_a_new_stream_goes_on_from_where_the_track_was(self):
        # 3 s of 440 Hz, then 3 s of 880 Hz: short enough to be decoded whole at once.
        track = self.tone("halves.flac", 440, 3, then=880)
        recorder = self.record()
        self.call("add_to_queue", {"paths": [track]})
        self.call("play")
        self.wait_until(lambda: self.info()["position_secs"] > 0.5, "the track to play")

        # Paused, a change of device keeps the place, and play goes on from there.
        self.call("pause_playback")
        paused = self.info()["position_secs"]
        self.call("start_stream", {"inputName": None, "outputName": "Test Output"})
        info = self.wait_for_status("the track prepared again", is_decoding=False)
        self.assertEqual(info["is_playing"], False)
        self.assertAlmostEqual(info["position_secs"], paused, delta=0.05)
        self.call("play")
        self.wait_until(lambda: self.info()["position_secs"] > paused + 0.3, "playing on after the pause")

        # Playing, a change of device goes on with the track: its second tone is heard.
        self.call("start_stream", {"inputName": None, "outputName": "Test Output"})
        self.wait_until(lambda: self.info()["position_secs"] > 3.3, "the track to play on")
        self.wait_for_tones(recorder, [440, 880])

    def test_next_and_previous_move_through_the_queue_and_keep_playing(self):
        paths = [self.tone("1.wav", 440, 3), self.tone("2.wav", 660, 3), self.tone("3.wav", 880, 3)]
        recorder = self.record()
        self.call("add_to_queue", {"paths": [self.files]})
        self.call("play")
        self.wait_for_tones(recorder, [440])

        self.call("next_track")
        self.wait_for_tones(recorder, [440, 660])
        self.assertEqual(self.info()["current_index"], 1)

        # Early in the entry, previous goes to the entry before.
        self.call("prev_track")
        self.wait_for_tones(recorder, [440, 660, 440])
        info = self.wait_for_status("playing the first entry", is_playing=True, current_index=0)

        # On the first entry, previous restarts it.
        self.wait_until(lambda: self.info()["position_secs"] > 1.0, "a second of the first entry")
        self.call("prev_track")
        self.wait_for_status("the first entry to start again", is_playing=True, current_index=0)
        self.assertLess(self.info()["position_secs"], 0.9)

        # The last entry is followed by the first, also in loop mode "none".
        self.call("play_track_at", {"index": 2})
        self.wait_for_tones(recorder, [440, 880])
        self.call("next_track")
        self.wait_for_tones(recorder, [880, 440])
        self.wait_for_status("playing the first entry", is_playing=True, current_index=0)

        # Paused, next moves on without playing.
        self.call("pause_playback")
        self.call("next_track")
        info = self.wait_for_status("the second entry decoded", is_decoding=False, has_track=True)
        self.assertEqual((info["current_index"], info["is_playing"], info["position_secs"]), (1, False, 0.0))
        self.assertEqual(self.queue_paths(), paths)

        # Stop and play: the entry starts from its beginning.
        self.call("play")
        self.wait_until(lambda: self.info()["position_secs"] > 0.5, "the second entry to play")
        self.call("stop_playback")
        info = self.wait_for_status("the stop", is_decoding=False, is_playing=False)
        self.assertEqual((info["current_index"], info["position_secs"]), (1, 0.0))
        self.call("play")
        info = self.wait_for_status("playing again", is_playing=True)
        self.assertLess(info["position_secs"], 0.5)


class LoopModes(PlaylistTestCase):
    def start_two_tones(self, mode):
        self.call("add_to_queue", {"paths": [self.tone("1.wav", 440, 1), self.tone("2.wav", 880, 1)]})
        self.call("set_loop_mode", {"mode": mode})
        self.assertEqual(self.info()["loop_mode"], mode)
        recorder = self.record()
        self.call("play")
        return recorder

    def test_none_plays_the_queue_once_and_stops(self):
        recorder = self.start_two_tones("none")
        self.wait_for_tones(recorder, [440, 880])
        self.wait_until(lambda: recorder.trailing_silence() > 1.5, "silence after the last entry")
        self.assertEqual(changes(recorder.tone_sequence()), [440, 880])
        self.assertLessEqual(recorder.seconds_of(440), 1.3)  # once, not again
        self.assertLessEqual(recorder.seconds_of(880), 1.3)
        info = self.wait_for_status("the last entry decoded again", is_decoding=False)
        self.assertEqual((info["is_playing"], info["current_index"], info["has_track"], info["position_secs"]),
                         (False, 1, True, 0.0))

        # A later play plays the last entry again.
        heard = recorder.seconds_of(880)
        self.call("play")
        self.wait_until(lambda: recorder.seconds_of(880) > heard + 0.3, "the last entry to play again")
        self.assertEqual(changes(recorder.tone_sequence()), [440, 880])

    def test_all_goes_back_to_the_first_entry(self):
        recorder = self.start_two_tones("all")
        self.wait_for_tones(recorder, [440, 880, 440, 880])
        self.assertEqual(self.info()["loop_mode"], "all")

    def test_one_repeats_the_entry(self):
        recorder = self.start_two_tones("one")
        self.wait_until(lambda: recorder.seconds_of(440) > 2.5, "the first entry to play three times",
                        timeout=40)
        self.assertEqual(recorder.tone_sequence()[0], 440)
        self.assertNotIn(880, recorder.tone_sequence())
        self.assertEqual(self.info()["current_index"], 0)
        self.call("set_loop_mode", {"mode": "One"})  # any other spelling means "none"
        self.assertEqual(self.info()["loop_mode"], "none")
        self.wait_for_tones(recorder, [440, 880])


class QueueEditing(PlaylistTestCase):
    def five_tracks(self, seconds):
        return [self.tone(name + ".wav", 440, seconds) for name in "abcde"]

    def test_reorder_keeps_the_current_entry(self):
        a, b, c, d, e = self.five_tracks(0.3)
        cases = [  # from, to, queue after, current index after (C was current at 2)
            (0, 4, [b, c, d, e, a], 1),
            (4, 0, [e, a, b, c, d], 3),
            (2, 0, [c, a, b, d, e], 0),
            (1, 3, [a, c, d, b, e], 1),
        ]
        for source, target, queue, index in cases:
            with self.subTest(source=source, target=target):
                self.call("clear_queue")
                self.call("add_to_queue", {"paths": [self.files]})
                self.call("next_track")
                self.call("next_track")
                self.assertIsNone(self.call("reorder_queue", {"from": source, "to": target}))
                info = self.info()
                self.assertEqual([entry["path"] for entry in info["queue"]], queue)
                self.assertEqual(info["current_index"], index)
                self.assertEqual(self.stored_queue(), queue)

        # Moves onto itself or out of range change and store nothing.
        os.remove(self.stored_queue_path())
        for source, target in [(1, 1), (5, 0), (0, 5)]:
            self.call("reorder_queue", {"from": source, "to": target})
        self.assertEqual(self.queue_paths(), [a, c, d, b, e])
        self.assertFalse(os.path.exists(self.stored_queue_path()))

    def test_remove_and_clear(self):
        a, b, c, d, e = self.five_tracks(3)
        recorder = self.record()
        self.call("add_to_queue", {"paths": [self.files]})
        self.call("play_track_at", {"index": 2})
        self.wait_for_status("c to play", is_playing=True, current_index=2)
        self.wait_until(lambda: self.info()["position_secs"] > 0.3, "c to play a while")

        # An entry before the current one: the same entry plays on undisturbed.
        before = self.info()["position_secs"]
        self.call("remove_from_queue", {"index": 0})
        info = self.info()
        self.assertEqual(([entry["path"] for entry in info["queue"]], info["current_index"]), ([b, c, d, e], 1))
        self.assertIs(info["is_playing"], True)
        self.assertGreaterEqual(info["position_secs"], before)
        self.assertEqual(self.stored_queue(), [b, c, d, e])

        # The current entry while it plays: the next one is prepared, nothing plays.
        self.call("remove_from_queue", {"index": 1})
        info = self.wait_for_status("d to be prepared", is_decoding=False, has_track=True)
        self.assertEqual(([entry["path"] for entry in info["queue"]], info["current_index"], info["is_playing"]),
                         ([b, d, e], 1, False))
        self.assertEqual(self.stored_queue(), [b, d, e])

        # The current entry when it is the last: the new last entry becomes current.
        self.call("play_track_at", {"index": 2})
        self.wait_for_status("e to play", is_playing=True, current_index=2)
        self.call("remove_from_queue", {"index": 2})
        info = self.wait_for_status("d to be prepared", is_decoding=False, has_track=True)
        self.assertEqual(([entry["path"] for entry in info["queue"]], info["current_index"], info["is_playing"]),
                         ([b, d], 1, False))

        # An index out of range changes and stores nothing.
        os.remove(self.stored_queue_path())
        self.call("remove_from_queue", {"index": 2})
        self.assertEqual(self.queue_paths(), [b, d])
        self.assertFalse(os.path.exists(self.stored_queue_path()))

        self.call("play")
        self.wait_for_status("d to play", is_playing=True)
        self.wait_until(lambda: recorder.trailing_silence() == 0.0, "d to sound")
        self.call("clear_queue")
        self.wait_until(lambda: recorder.trailing_silence() > 0.5, "silence after the clear")
        info = self.info()
        self.assertEqual({key: info[key] for key in ("queue", "current_index", "is_playing", "has_track",
                                                     "is_decoding", "position_secs")},
                         {"queue": [], "current_index": 0, "is_playing": False, "has_track": False,
                          "is_decoding": False, "position_secs": 0.0})
        self.assertEqual(self.stored_queue(), [])

        # Removing the only entry empties the queue the same way.
        self.call("add_to_queue", {"paths": [a]})
        self.call("remove_from_queue", {"index": 0})
        info = self.info()
        self.assertEqual((info["queue"], info["has_track"], info["is_decoding"]), ([], False, False))
        self.assertEqual(self.stored_queue(), [])

    def test_the_queue_comes_back_at_the_next_start_without_missing_files(self):
        a, b, c = (self.tone(name, 440, 0.3) for name in ("a.wav", "b.flac", "c.mp3"))
        self.call("add_to_queue", {"paths": [a, b, c]})
        self.call("reorder_queue", {"from": 2, "to": 0})
        self.assertEqual(self.stored_queue(), [c, a, b])
        os.remove(a)

        self.window.restart()
        info = self.info()
        self.assertEqual([entry["path"] for entry in info["queue"]], [c, b])
        self.assertEqual((info["current_index"], info["is_playing"], info["loop_mode"]), (0, False, "none"))
        info = self.wait_for_status("the first entry to be decoded", has_track=True, is_decoding=False)
        self.assertAlmostEqual(info["queue"][0]["duration_secs"], 0.3, delta=0.05)


class SampleRates(PlaylistTestCase):
    tones = (1000, 1088.4, 918.75)  # the tone, and where it would land at the wrong ratio

    @staticmethod
    def longest_stretch(recorder, tone, most):
        """The samples of the middle `most` windows of the longest unbroken run of `tone`."""
        labels = recorder.labels()
        best_start, best_length, start = 0, 0, None
        for i, label in enumerate(labels + [None]):
            if label == tone and start is None:
                start = i
            elif label != tone and start is not None:
                if i - start > best_length:
                    best_start, best_length = start, i - start
                start = None
        skip = max(0, (best_length - most) // 2)
        first, count = best_start + skip, min(best_length, most)
        return recorder.left()[first * 960:(first + count) * 960]

    def test_a_44100_hz_file_plays_at_its_pitch_on_a_48000_hz_sink(self):
        track = self.tone("tone.flac", 1000, 2, rate=44100)
        recorder = self.record()
        self.call("add_to_queue", {"paths": [track]})
        self.call("play")
        self.wait_for_status("the track to play", is_playing=True)
        self.wait_for_status("the track to end", is_playing=False, is_decoding=False, position_secs=0.0)
        self.wait_until(lambda: recorder.trailing_silence() > 0.3, "silence after the track")
        self.window.wait_for_stderr("[ORVANE] SRC init: 44100→48000 Hz ratio=1.0884")
        self.assertEqual(set(recorder.tone_sequence()), {1000})
        self.assertLessEqual(recorder.seconds_of(1000), 2.3)

        # Half a second from the middle of the tone, in tenths: 1000 Hz and nothing near it in
        # most of them. A wrong pitch shows in every tenth; a moment that a loaded machine
        # spoils (a gap smears the tone over its neighbours) shows in one.
        stretch = self.longest_stretch(recorder, 1000, most=25)
        self.assertGreaterEqual(len(stretch), 15 * 960, "too little of the tone in one piece")
        tenths = [stretch[i:i + 4800] for i in range(0, len(stretch) - 4799, 4800)]
        for other in (990, 1010, 1088.4, 918.75):
            with self.subTest(frequency=other):
                ratios = sorted(tone_amplitude(t, other) / tone_amplitude(t, 1000) for t in tenths)
                self.assertLess(ratios[len(ratios) // 2], 0.1, ratios)
        info = self.info()
        self.assertEqual(info["queue"][0]["native_sample_rate"], 44100)
        self.assertAlmostEqual(info["duration_secs"], 2.0, places=3)


class Panel(PlaylistTestCase):
    def test_the_playlist_panel_widens_and_narrows_the_window(self):
        for opened, width in [(True, 1060), (False, 760), (True, 1060)]:
            with self.subTest(open=opened):
                self.assertIsNone(self.call("toggle_playlist_panel", {"open": opened}))
                rect = self.wait_until(
                    lambda: (lambda r: r if r["width"] == width else None)(self.window.window_rect()),
                    f"a window {width} wide")
                self.assertEqual(rect["height"], 580)


if __name__ == "__main__":
    unittest.main()
