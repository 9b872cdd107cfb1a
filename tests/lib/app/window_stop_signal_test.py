"""The real program in its window ended by the signals of `kill`, Ctrl+C and a closed terminal:
it leaves the way a closed window makes it leave. The program is started through a small
wrapper that records its exit status."""
import os
import shutil
import signal
import stat
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402
from window_test import ProgramTestCase  # noqa: E402

# Named so that it is not taken for the program itself (program_pids("orvane")).
WRAPPER_NAME = "exit-recorder"
# Ignores the signals that ORVANE_IGNORED_SIGNALS names, as nohup does, then records the exit
# status of the program ("143" when SIGTERM ended it).
WRAPPER = """#!/bin/sh
[ -z "$ORVANE_IGNORED_SIGNALS" ] || trap '' $ORVANE_IGNORED_SIGNALS
"$ORVANE_REAL_BINARY" "$@"
echo $? > "$ORVANE_EXIT_FILE.part"
mv "$ORVANE_EXIT_FILE.part" "$ORVANE_EXIT_FILE"
"""

END_LIMIT = 20.0  # seconds; a loaded machine shuts the window and the audio down slowly
STOP_SIGNALS = [(signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT"), (signal.SIGHUP, "SIGHUP")]


class StopSignals(ProgramTestCase):
    """Each case starts its own program, through start_program."""

    def setUp(self):
        binary = self.program_named_by(self.binary_env, "the program to test")
        self.binary = os.path.abspath(binary)
        self.folder = tempfile.mkdtemp(prefix="orvane-signals-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.wrapper = os.path.join(self.folder, WRAPPER_NAME)
        with open(self.wrapper, "w") as f:
            f.write(WRAPPER)
        os.chmod(self.wrapper, stat.S_IRWXU)
        self.exit_file = os.path.join(self.folder, "exit-status")
        self.pulse = PulseServer(sinks=[("orvane_out", "Test Output")])
        self.pulse.start()
        self.addCleanup(self.pulse.stop)
        self.window = None

    def start_program(self, ignored_signals=""):
        """Starts the program in a window of its own; returns its process id."""
        if os.path.exists(self.exit_file):
            os.remove(self.exit_file)
        env = self.pulse.env(base={})
        env.update({"ORVANE_REAL_BINARY": self.binary, "ORVANE_EXIT_FILE": self.exit_file,
                    "ORVANE_IGNORED_SIGNALS": ignored_signals})
        self.window = harness.Window(self.wrapper, env=env)
        self.window.start()
        self.addCleanup(self.window.stop)
        pids = self.window.program_pids("orvane")
        self.assertEqual(len(pids), 1, f"not one program among {pids}")
        return pids[0]

    def exit_status(self):
        """The program's exit status once it has ended by itself, or None."""
        deadline = time.monotonic() + END_LIMIT
        while not os.path.exists(self.exit_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not os.path.exists(self.exit_file):
            return None
        with open(self.exit_file) as f:
            return f.read().strip()

    def assert_ended_cleanly(self, signal_name, distance):
        status = self.exit_status()
        self.assertEqual(status, "0", f"after {signal_name} the program wrote:\n{self.window.stderr()}")
        self.assertIn(f"[ORVANE] {signal_name} received; closing the window\n", self.window.stderr())
        self.assertIn(f'"distance": {distance},', self.read_data_file("settings.json"))

    def test_each_stop_signal_ends_the_program_as_a_closed_window_does(self):
        for number, name in STOP_SIGNALS:
            with self.subTest(signal=name):
                pid = self.start_program()
                self.assertIsNone(self.call("set_param", {"key": "distance", "value": 1.25}))
                os.kill(pid, number)  # at once: the program still holds the value back
                self.assert_ended_cleanly(name, 1.25)
                self.window.stop()

    def test_signals_while_a_stream_plays_and_while_the_program_ends(self):
        pid = self.start_program()
        self.assertIsNone(self.call("start_stream", {"inputName": None, "outputName": "Test Output"}))
        self.assertTrue(self.own_stream_plays(), "the program's stream never reached the server")
        self.assertIsNone(self.call("set_param", {"key": "distance", "value": 1.25}))
        os.kill(pid, signal.SIGTERM)
        for number, _ in STOP_SIGNALS:  # an impatient user, while the window and the audio shut down
            time.sleep(0.02)
            try:
                os.kill(pid, number)
            except ProcessLookupError:
                break
        self.assert_ended_cleanly("SIGTERM", 1.25)
        after_signal = self.window.stderr().split("[ORVANE] SIGTERM received", 1)[1]
        self.assertIn("[ORVANE] AudioHandle::drop — thread joined, handle fully dead", after_signal,
                      "the audio thread was not stopped")

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        pid = self.start_program(ignored_signals="HUP")
        os.kill(pid, signal.SIGHUP)
        self.assertIsNone(self.call("set_param", {"key": "distance", "value": 0.75}))
        self.assertTrue(harness.process_alive(pid))
        self.assertNotIn("SIGHUP received", self.window.stderr())
        os.kill(pid, signal.SIGTERM)
        self.assert_ended_cleanly("SIGTERM", 0.75)

    def own_stream_plays(self, timeout=10.0):
        """Whether the server plays a stream of the program, asked until `timeout` has passed."""
        deadline = time.monotonic() + timeout
        while 'application.name = "ORVANE"' not in self.pulse.pactl("list", "sink-inputs"):
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.1)
        return True


if __name__ == "__main__":
    unittest.main()
