"""A private PulseAudio server for tests: its own socket, null sinks in float32.

Usage:
    with PulseServer(sinks=[("orvane_out", "Test Output")]) as pa:
        env = pa.env()          # PULSE_SERVER and friends, to hand to child processes
        pa.pactl("list", "short", "sinks")
"""
import os
import shutil
import subprocess
import tempfile
import time


class PulseServer:
    def __init__(self, sinks=(("orvane_null", "ORVANE Test Sink"),), rate=48000, channels=2,
                 default_sink=None):
        self.sinks = list(sinks)
        self.rate = rate
        self.channels = channels
        self.default_sink = default_sink or (self.sinks[0][0] if self.sinks else None)
        self.dir = None
        self.proc = None

    # -- lifecycle ---------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="orvane-pa-")
        for sub in ("runtime", "state", "home"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        with open(os.path.join(self.dir, "client.conf"), "w") as f:
            f.write("autospawn = no\n")
        lines = [f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}"]
        for name, description in self.sinks:
            lines.append("load-module " + " ".join(self._null_sink_args(name, description)))
        if self.default_sink:
            lines.append(f"set-default-sink {self.default_sink}")
        cfg = os.path.join(self.dir, "server.pa")
        with open(cfg, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", f"--file={cfg}", "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disallow-exit=yes", "--realtime=no", "--high-priority=no",
             f"--log-target=file:{os.path.join(self.dir, 'pa.log')}"],
            env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("pulseaudio exited: " + self.log())
            if os.path.exists(self.socket) and self._answers():
                return
            time.sleep(0.05)
        raise RuntimeError("pulseaudio did not come up: " + self.log())

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    # -- use -----------------------------------------------------------------------------
    @property
    def socket(self):
        return os.path.join(self.dir, "native")

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env.update({
            "PULSE_SERVER": f"unix:{self.socket}",
            "PULSE_RUNTIME_PATH": os.path.join(self.dir, "runtime"),
            "PULSE_STATE_PATH": os.path.join(self.dir, "state"),
            "PULSE_CLIENTCONFIG": os.path.join(self.dir, "client.conf"),
        })
        return env

    def pactl(self, *args, check=True):
        return subprocess.run(["pactl", *args], env=self.env(), check=check,
                              capture_output=True, text=True, timeout=20).stdout

    def add_null_sink(self, name, description):
        """Loads one more null sink; returns its module index."""
        return int(self.pactl("load-module", *self._null_sink_args(name, description)).strip())

    def log(self):
        try:
            with open(os.path.join(self.dir, "pa.log")) as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def _null_sink_args(self, name, description):
        return ["module-null-sink", f"sink_name={name}", f"rate={self.rate}",
                f"channels={self.channels}", "format=float32le",
                f"sink_properties=\"device.description='{description}'\""]

    def _answers(self):
        r = subprocess.run(["pactl", "info"], env=self.env(), capture_output=True, timeout=5)
        return r.returncode == 0
