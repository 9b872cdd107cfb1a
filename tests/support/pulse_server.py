"""A private sound server for tests, speaking the PulseAudio protocol: its own socket, null
sinks in float32, the first of them the default.

ORVANE_SOUND_SERVER chooses the server: "pulseaudio" (also when it is unset or empty) or
"pipewire" (PipeWire with WirePlumber and PipeWire's PulseAudio server).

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

from processes import end_process

SERVERS = ("pulseaudio", "pipewire")
START_LIMIT = 20  # seconds; a loaded machine starts servers slowly

# WirePlumber's settings for a server without hardware and without a session bus (see the
# files): copied into the server's own config folder.
WIREPLUMBER_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wireplumber")


def chosen_server():
    """The server that ORVANE_SOUND_SERVER names."""
    name = os.environ.get("ORVANE_SOUND_SERVER", "") or "pulseaudio"
    if name not in SERVERS:
        raise RuntimeError(f"ORVANE_SOUND_SERVER names no known sound server: {name!r} "
                           f"(pulseaudio or pipewire)")
    return name


class PulseServer:
    def __init__(self, sinks=(("orvane_null", "ORVANE Test Sink"),), rate=48000, channels=2,
                 default_sink=None, server=None):
        self.sinks = list(sinks)
        self.rate = rate
        self.channels = channels
        self.default_sink = default_sink or (self.sinks[0][0] if self.sinks else None)
        self.server = server or chosen_server()
        self.dir = None
        self.procs = []

    # -- lifecycle ---------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="orvane-pa-")
        for sub in ("runtime", "state", "home", "config"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        os.chmod(os.path.join(self.dir, "runtime"), 0o700)
        with open(os.path.join(self.dir, "client.conf"), "w") as f:
            f.write("autospawn = no\n")
        try:
            if self.server == "pipewire":
                self._start_pipewire()
            else:
                self._start_pulseaudio()
            self._wait_until(lambda: self._lists_sinks(name for name, _ in self.sinks),
                             "the sinks to be listed")
            if self.default_sink:
                self._wait_until(lambda: f"Default Sink: {self.default_sink}\n" in self.pactl("info"),
                                 "the default sink")
        except Exception:
            self.stop()
            raise

    def stop(self):
        # The PulseAudio server first, the graph it feeds last.
        for proc in reversed(self.procs):
            end_process(proc)
        self.procs = []
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    # -- use -----------------------------------------------------------------------------
    @property
    def socket(self):
        if self.server == "pipewire":
            return os.path.join(self.dir, "runtime", "pulse", "native")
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
        """Loads one more null sink and waits until it is listed; returns its module index."""
        module = int(self.pactl("load-module", *self._null_sink_args(name, description)).strip())
        self._wait_until(lambda: self._lists_sinks([name]), f"the sink {name} to be listed")
        return module

    def add_null_source(self, name, description):
        """Loads a source of silence and waits until it is listed; returns its module index.
        PipeWire's PulseAudio server has no module-null-source: there a null sink that is
        declared a source serves, under the source's own name."""
        spec = [f"rate={self.rate}", f"channels={self.channels}", "format=float32le"]
        if self.server == "pipewire":
            args = ["module-null-sink", f"sink_name={name}", "media.class=Audio/Source/Virtual", *spec,
                    f"sink_properties=\"device.description='{description}'\""]
        else:
            args = ["module-null-source", f"source_name={name}", *spec, f"description='{description}'"]
        module = int(self.pactl("load-module", *args).strip())
        self._wait_until(lambda: f"\t{name}\t" in self.pactl("list", "short", "sources", check=False),
                         f"the source {name} to be listed")
        return module

    def log(self):
        texts = []
        for name in ("pa.log", "pipewire.log", "wireplumber.log", "pipewire-pulse.log"):
            try:
                with open(os.path.join(self.dir, name)) as f:
                    texts.append(f"--- {name}\n" + f.read()[-4000:])
            except (OSError, TypeError):
                pass
        return "\n".join(texts)

    # -- start -----------------------------------------------------------------------------
    def _start_pulseaudio(self):
        lines = [f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}"]
        for name, description in self.sinks:
            lines.append("load-module " + " ".join(self._null_sink_args(name, description)))
        if self.default_sink:
            lines.append(f"set-default-sink {self.default_sink}")
        cfg = os.path.join(self.dir, "server.pa")
        with open(cfg, "w") as f:
            f.write("\n".join(lines) + "\n")
        self._daemon(["pulseaudio", "-n", f"--file={cfg}", "--daemonize=no", "--exit-idle-time=-1",
                      "--use-pid-file=no", "--disallow-exit=yes", "--realtime=no",
                      "--high-priority=no", "--log-target=stderr"], self.env(), "pa.log")
        self._wait_until(self._answers, "PulseAudio to answer")

    def _start_pipewire(self):
        """PipeWire, WirePlumber and PipeWire's PulseAudio server, each with its runtime, state
        and config folders in ours and a session bus address that leads nowhere: nothing of the
        machine's own session is touched. They must not see our PULSE_* settings: PipeWire's
        PulseAudio server would put its socket in PULSE_RUNTIME_PATH."""
        config = os.path.join(self.dir, "config")
        shutil.copytree(WIREPLUMBER_CONFIG, os.path.join(config, "wireplumber"))
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("PULSE_") and k not in ("PIPEWIRE_REMOTE", "DISPLAY", "WAYLAND_DISPLAY")}
        env.update({
            "XDG_RUNTIME_DIR": os.path.join(self.dir, "runtime"),
            "XDG_CONFIG_HOME": config,
            "XDG_STATE_HOME": os.path.join(self.dir, "state"),
            "HOME": os.path.join(self.dir, "home"),
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={os.path.join(self.dir, 'no-bus')}",
        })
        self._daemon(["pipewire"], env, "pipewire.log")
        self._wait_until(lambda: os.path.exists(os.path.join(self.dir, "runtime", "pipewire-0")),
                         "PipeWire's socket")
        self._daemon(["wireplumber"], env, "wireplumber.log")
        self._daemon(["pipewire-pulse"], env, "pipewire-pulse.log")
        self._wait_until(self._answers, "PipeWire's PulseAudio server to answer")
        for name, description in self.sinks:
            self.pactl("load-module", *self._null_sink_args(name, description))
        # A new sink cannot be named at once: the default is asked for until the server has it.
        if self.default_sink:
            self._wait_until(self._made_default, "the default sink")

    def _made_default(self):
        named = subprocess.run(["pactl", "set-default-sink", self.default_sink], env=self.env(),
                               capture_output=True, timeout=20).returncode == 0
        return named and f"Default Sink: {self.default_sink}\n" in self.pactl("info", check=False)

    def _daemon(self, argv, env, log_name):
        with open(os.path.join(self.dir, log_name), "ab") as log:
            self.procs.append(subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                               stdout=log, stderr=log))

    def _wait_until(self, ready, what):
        deadline = time.monotonic() + START_LIMIT
        while time.monotonic() < deadline:
            for proc in self.procs:
                if proc.poll() is not None:
                    raise RuntimeError(f"{proc.args[0]} exited while waiting for {what}:\n"
                                       + self.log())
            if ready():
                return
            time.sleep(0.05)
        raise RuntimeError(f"{self.server} test server: timed out waiting for {what}:\n" + self.log())

    def _null_sink_args(self, name, description):
        # The description is quoted twice: once for the module's arguments, once for the
        # property list, or a description with a blank is cut at the blank.
        return ["module-null-sink", f"sink_name={name}", f"rate={self.rate}",
                f"channels={self.channels}", "format=float32le",
                f"sink_properties=\"device.description='{description}'\""]

    def _answers(self):
        if not os.path.exists(self.socket):
            return False
        try:
            r = subprocess.run(["pactl", "info"], env=self.env(), capture_output=True, timeout=5)
        except subprocess.TimeoutExpired:
            return False
        return r.returncode == 0

    def _lists_sinks(self, names):
        listed = self.pactl("list", "short", "sinks", check=False)
        return all(f"\t{name}\t" in listed for name in names)

