"""Live audio through the real program in its window: a null sink's monitor fed by pacat is the
input, other null sinks are the outputs, parec records what reaches them."""
import math
import os
import statistics
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tones import tone_samples  # noqa: E402
from window_sound import PRE_GAIN, SoundWindowTestCase, channel, over_windows, peak, rms  # noqa: E402

FEED_MONITOR = "Monitor of Living Room Feed"
# Left 1 kHz at 0.5, right 600 Hz at 0.3: RMS amplitude / sqrt(2).
INPUT_RMS = (0.5 / math.sqrt(2), 0.3 / math.sqrt(2))
LEVEL_WINDOW = 4800  # whole periods of both tones
STEADY_WINDOWS = 20


class LiveAudioTestCase(SoundWindowTestCase):
    # The default sink is one nobody listens to: the page's own start plays there.
    sinks = [("idle", "Spare Headset"), ("feed", "Living Room Feed"), ("desk_a", "Desk Speakers A"),
             ("desk_b", "Desk Speakers B")]

    def setUp(self):
        super().setUp()
        self.feed("feed", tone_samples(60))

    def record_levels(self, sink, skip_seconds=1.0):
        """What `sink` plays, and the median RMS of each channel over the tenths of a second
        without a dropout from `skip_seconds` after the onset of sound on (STEADY_WINDOWS at
        least)."""
        samples = self.record_steady(sink, LEVEL_WINDOW, STEADY_WINDOWS, skip_seconds)
        found = [over_windows(channel(samples, index, skip_seconds), LEVEL_WINDOW, rms)
                 for index in (0, 1)]
        self.assertGreaterEqual(min(map(len, found)), STEADY_WINDOWS, "too little steady sound reached the output")
        return samples, tuple(statistics.median(levels) for levels in found)


class Processing(LiveAudioTestCase):
    def test_bypass_gives_the_input_at_minus_three_decibels(self):
        self.set_bypass(True)
        self.assertIsNone(self.start_stream(FEED_MONITOR, "Desk Speakers A"))
        _, (left, right) = self.record_levels("desk_a")
        self.assertAlmostEqual(left / INPUT_RMS[0], PRE_GAIN, delta=PRE_GAIN * 0.01)
        self.assertAlmostEqual(right / INPUT_RMS[1], PRE_GAIN, delta=PRE_GAIN * 0.01)

    def test_processing_changes_the_sound_and_keeps_it_finite_and_in_range(self):
        self.set_bypass(False)
        self.assertIsNone(self.start_stream(FEED_MONITOR, "Desk Speakers A"))
        out, (left, right) = self.record_levels("desk_a")
        outside = [s for s in out if not (math.isfinite(s) and abs(s) <= 1.0)]
        self.assertEqual(outside[:5], [])
        change = (abs(left - PRE_GAIN * INPUT_RMS[0]) / (PRE_GAIN * INPUT_RMS[0]) +
                  abs(right - PRE_GAIN * INPUT_RMS[1]) / (PRE_GAIN * INPUT_RMS[1]))
        self.assertGreater(change, 0.05, f"left {left} right {right}")


class Routing(LiveAudioTestCase):
    def test_switching_the_output_moves_the_sound_and_silences_the_old_sink(self):
        self.set_bypass(True)
        self.assertIsNone(self.start_stream(FEED_MONITOR, "Desk Speakers A"))
        self.assertGreater(peak(self.record("desk_a", 0.3)), 0.2)
        self.assertIsNone(self.start_stream(FEED_MONITOR, "Desk Speakers B"))
        old_sink = self.start_recording("desk_a")
        self.assertGreater(peak(self.record("desk_b", 0.5)), 0.2)
        # An idle monitor delivers nothing at all; whatever it did deliver is silence.
        self.assertLess(peak(old_sink.stop()), 1e-6)

    def test_an_output_sink_unloaded_mid_stream_is_reported_and_a_new_start_works(self):
        module = self.pulse.add_null_sink("doomed", "Doomed Speakers")
        self.assertIsNone(self.start_stream(FEED_MONITOR, "Doomed Speakers"))
        self.assertGreater(peak(self.record("doomed", 0.2)), 0.2)
        self.pulse.pactl("unload-module", str(module))
        self.window.wait_for_stderr("[ORVANE output] ")
        self.assertIn("[ORVANE output] Entity killed\n", self.window.stderr())
        self.assertEqual(self.call("get_platform"), "linux")  # the program lives on
        self.assertIsNone(self.start_stream(FEED_MONITOR, "Desk Speakers A"))
        self.assertGreater(peak(self.record("desk_a", 0.3)), 0.2)


class Devices(LiveAudioTestCase):
    def test_unknown_devices_answer_their_exact_texts_and_end_the_audio_before(self):
        self.set_bypass(True)
        self.assertIsNone(self.start_stream(FEED_MONITOR, "Desk Speakers A"))
        self.assertGreater(peak(self.record("desk_a", 0.3)), 0.2)
        cases = [
            ({"inputName": "Monitor of Living Room", "outputName": "Desk Speakers A"},
             "Input device 'Monitor of Living Room' not found"),
            # The server's own names are not the names users see.
            ({"inputName": FEED_MONITOR, "outputName": "desk_a"}, "Output device 'desk_a' not found"),
            ({"inputName": "feed.monitor", "outputName": None}, "Input device 'feed.monitor' not found"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertEqual(self.window.invoke("start_stream", args), (None, text))
        # The audio that ran before has ended: for a second, the sink gets nothing but silence.
        silent = self.start_recording("desk_a")
        time.sleep(1.0)
        self.assertLess(peak(silent.stop()), 1e-6)
        self.assertIsNone(self.start_stream(FEED_MONITOR, "Desk Speakers A"))
        self.assertGreater(peak(self.record("desk_a", 0.3)), 0.2)

    def test_output_devices_are_listed_by_their_descriptions(self):
        self.assertEqual(self.call("list_output_devices"),
                         ["Spare Headset", "Living Room Feed", "Desk Speakers A", "Desk Speakers B"])
        self.pulse.add_null_sink("late", "Late Arrival Speakers")
        self.assertEqual(self.call("list_output_devices")[-1], "Late Arrival Speakers")


if __name__ == "__main__":
    unittest.main()
