"""The real program in its window with a sound server that takes connections and never answers
(a hung or stopped server on a desktop), then with a real one in its place."""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "window"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import harness  # noqa: E402
from pulse_server import PulseServer  # noqa: E402

# The program waits 5 s for a server's answer; libpulse alone waits 30 s, and before the
# program had a limit of its own its page took 70 s to show. Well above the limit for a loaded
# machine, well below what waiting without one takes.
PAGE_BOUND = 50


class SilentListener:
    """A unix socket that accepts every connection, keeps it and never writes."""

    def __init__(self, path):
        self.path = path
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(16)
        self.connections = []
        self.taken = threading.Condition()
        self.accepted = 0
        self.probes_seen = set()
        self.probes_made = 0
        self.closed = threading.Event()
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        self.listener.settimeout(0.1)
        while not self.closed.is_set():
            try:
                connection, peer = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections.append(connection)
            with self.taken:
                if isinstance(peer, bytes) and peer.startswith(b"\0orvane-probe-"):
                    self.probes_seen.add(peer)
                else:
                    self.accepted += 1
                self.taken.notify_all()

    def accepted_before_now(self):
        """How many connections it has taken of those made before this call. It makes one of
        its own, bound to a name of its own, and waits until it has taken that one:
        connections are taken in the order they were made."""
        self.probes_made += 1
        name = f"\0orvane-probe-{os.getpid()}-{self.probes_made}"
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            probe.bind(name)
            probe.connect(self.path)
            with self.taken:
                if not self.taken.wait_for(lambda: name.encode() in self.probes_seen, 30):
                    raise AssertionError("the listener did not take its own connection")
                return self.accepted

    def close(self):
        self.closed.set()
        self.thread.join()
        for connection in self.connections:
            connection.close()
        self.listener.close()
        os.unlink(self.path)


class SilentSoundServer(harness.WindowTestCase):
    def setUp(self):
        binary = self.program_named_by(self.binary_env, "the program to test")
        self.folder = tempfile.mkdtemp(prefix="orvane-silent-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.address = os.path.join(self.folder, "native")
        self.silent = SilentListener(self.address)
        self.addCleanup(lambda: self.silent.closed.is_set() or self.silent.close())
        client_conf = os.path.join(self.folder, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")
        env = {"PULSE_SERVER": f"unix:{self.address}", "PULSE_CLIENTCONFIG": client_conf,
               "PULSE_RUNTIME_PATH": self.folder, "PULSE_STATE_PATH": self.folder}
        self.window = harness.Window(binary, env=env, start_timeout=PAGE_BOUND)
        self.addCleanup(self.window.stop)
        self.pulse = None
        self.addCleanup(lambda: self.pulse and self.pulse.stop())

    def call(self, command):
        value, error = self.window.invoke(command)
        self.assertIsNone(error, f"{command} failed")
        return value

    def start_stream(self, output):
        """The start's error text, or None when its streams run."""
        _, error = self.window.invoke("start_stream", {"inputName": None, "outputName": output})
        return error

    def test_the_page_shows_and_a_server_that_comes_is_used(self):
        self.window.start()  # fails unless the page shows within PAGE_BOUND
        for _ in range(2):
            self.assertEqual(self.call("list_output_devices"), [])
            self.assertEqual(self.call("list_input_devices"), [])
            self.assertEqual(self.call("get_default_devices"), {"input": "", "output": ""})

        # The page's start has found the server silent: later starts say so at once, each on
        # a thread of its own, without a connection of their own.
        taken = self.silent.accepted_before_now()
        for output, expected in [(None, "No default output device"),
                                 ("Test Output", "The sound server takes connections but does not answer")]:
            with self.subTest(output=output):
                self.assertEqual(self.start_stream(output), expected)
        self.assertEqual(self.silent.accepted_before_now(), taken, "a start connected again")

        # A real server in the silent one's place: the same address leads to it.
        self.silent.close()
        self.pulse = PulseServer(sinks=[("orvane_out", "Test Output")])
        self.pulse.start()
        os.symlink(self.pulse.socket, self.address)
        deadline = time.monotonic() + 30
        while "Test Output" not in self.call("list_output_devices") and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.call("list_output_devices"), ["Test Output"])
        self.assertEqual(self.call("get_default_devices"),
                         {"input": "Monitor of Test Output", "output": "Test Output"})
        self.assertIsNone(self.start_stream("Test Output"))


if __name__ == "__main__":
    unittest.main()
