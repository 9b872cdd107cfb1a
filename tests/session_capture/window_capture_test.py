"""Capture of one application's sound through the real program in its window: tone players
play on the default sink of a private PulseAudio server, the program plays what it captures
on another sink, parec records that sink."""
import os
import statistics
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from processes import end_process  # noqa: E402
from window_sound import (PRE_GAIN, SoundWindowTestCase, channel, over_windows,  # noqa: E402
                          tone_amplitude)

PLAYER_AMPLITUDE = 0.1  # the tone player's sine
APP_PREFIX = "[App] "


class CaptureTestCase(SoundWindowTestCase):
    # The players play on the default sink; the program's output goes to the other one.
    sinks = [("kitchen", "Kitchen Speakers"), ("phones", "Studio Headphones")]

    def setUp(self):
        super().setUp()
        self.player_binary = self.program_named_by("ORVANE_TONE_PLAYER", "the tone player")

    def start_player(self, name, frequency):
        player = subprocess.Popen([self.player_binary, "--name", name, "--freq", str(frequency)],
                                  env=self.pulse.env(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, player)
        return player

    def wait_for_listing(self, *names):
        """The input listing once it offers all the applications `names`."""
        wanted = {APP_PREFIX + name for name in names}

        def listing_with_all():
            listing = self.call("list_input_devices")
            return listing if wanted <= set(listing) else None
        return self.wait_until(listing_with_all, what=f"the listing of {sorted(wanted)}")


class Listing(CaptureTestCase):
    def test_playing_applications_come_first_in_the_input_listing(self):
        self.start_player("Alpha Tone", 440)
        self.start_player("Beta Tone", 1000)
        listing = self.wait_for_listing("Alpha Tone", "Beta Tone")
        apps = [entry for entry in listing if entry.startswith(APP_PREFIX)]
        self.assertEqual(sorted(apps), ["[App] Alpha Tone", "[App] Beta Tone"])
        self.assertEqual(listing[:len(apps)], apps, listing)
        self.assertIn("Monitor of Kitchen Speakers", listing[len(apps):])
        self.assertIn("Monitor of Studio Headphones", listing[len(apps):])

    def test_an_application_without_sound_is_named_in_the_error(self):
        # "sleep" is named "Sleep" by its executable, and plays nothing.
        idle = subprocess.Popen(["sleep", "60"])
        self.addCleanup(end_process, idle)
        cases = [("Nobody Here", "'Nobody Here' is not running"),
                 ("Sleep", "'Sleep' is open but not playing audio — start playback first, then try again")]
        for name, text in cases:
            with self.subTest(name=name):
                self.assertEqual(self.window.invoke("start_stream", {"inputName": APP_PREFIX + name,
                                                                     "outputName": "Studio Headphones"}),
                                 (None, text))
        self.assertEqual(self.call("get_platform"), "linux")  # the program lives on


class Capture(CaptureTestCase):
    def test_the_chosen_application_alone_reaches_the_output(self):
        self.start_player("Alpha Tone", 440)
        self.start_player("Beta Tone", 1000)
        self.wait_for_listing("Alpha Tone", "Beta Tone")
        self.set_bypass(True)
        self.assertIsNone(self.start_stream("[App] Alpha Tone", "Studio Headphones"))
        window = 9600  # 88 periods of 440 Hz, 200 of 1 kHz
        steady = 5
        left = channel(self.record_steady("phones", window, steady, skip_seconds=0.5), 0, skip_seconds=0.5)
        # Medians over the fifths of a second without a dropout.
        alpha = over_windows(left, window, lambda w: tone_amplitude(w, 440))
        beta = over_windows(left, window, lambda w: tone_amplitude(w, 1000))
        self.assertGreaterEqual(len(alpha), steady, "too little steady sound reached the output")
        alpha, beta = statistics.median(alpha), statistics.median(beta)
        self.assertAlmostEqual(alpha, PLAYER_AMPLITUDE * PRE_GAIN, delta=PLAYER_AMPLITUDE * PRE_GAIN * 0.05)
        self.assertLess(beta, 0.001)

    def test_a_name_with_control_characters_reaches_standard_error_escaped(self):
        # A line break and a terminal escape in the name that the player gives itself.
        name = "Forged\n[JS] fake line\x1b[31m"
        shown = "Forged\\n[JS] fake line\\x1b[31m"
        player = self.start_player(name, 440)
        self.wait_for_listing(name)
        self.assertIsNone(self.start_stream(APP_PREFIX + name, "Studio Headphones"))
        self.window.wait_for_stderr(f"[orvane app-capture] {shown} (pid {player.pid}): ", timeout=60)
        end_process(player)
        self.window.wait_for_stderr(f"[orvane] {shown} session dropped — waiting to reconnect...", timeout=60)
        written = self.window.stderr()
        self.assertNotIn("\x1b", written)
        self.assertNotIn("\n[JS] fake line", written)


if __name__ == "__main__":
    unittest.main()
