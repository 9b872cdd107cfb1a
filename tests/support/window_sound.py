"""Sound in and out of the real program in its window, on a private sound server.

SoundWindowTestCase starts, per test, a sound server (PulseAudio or PipeWire, as
ORVANE_SOUND_SERVER chooses: see pulse_server.py) with the class's `sinks` (the first
is the default) and the program in its window on that server, and waits until the page's own
start of the audio on the default devices is over, so that a test's start_stream comes after it.

Sound goes in with `feed` (pacat plays raw float32 stereo into a sink, whose monitor the program
can take as its input) and comes out with `record` (parec records a sink's monitor). The
analysis (RMS, Goertzel) works on flat lists of interleaved stereo samples.
"""
import array
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
import harness  # noqa: E402
from pulse_server import PulseServer, end_process  # noqa: E402

RATE = 48000
PRE_GAIN = 0.7079  # the program's -3 dB before its engine, also in bypass
ONSET_LEVEL = 0.02


# -- signals -----------------------------------------------------------------------------------
def tones(seconds, left=(1000, 0.5), right=(600, 0.3)):
    """Interleaved stereo float32 bytes: a sine (frequency, amplitude) on each channel. Both
    tones repeat every 240 frames at 48 kHz, so one period is built and repeated."""
    period = 240
    block = array.array("f")
    for n in range(period):
        t = n / RATE
        block.append(left[1] * math.sin(2 * math.pi * left[0] * t))
        block.append(right[1] * math.sin(2 * math.pi * right[0] * t))
    return block.tobytes() * int(seconds * RATE / period)


def onset(samples, level=ONSET_LEVEL):
    """The index of the first sample of sound, or len(samples)."""
    for i, sample in enumerate(samples):
        if abs(sample) >= level:
            return i
    return len(samples)


def channel(samples, index, skip_seconds=0.0, seconds=None):
    """One channel (0 left, 1 right) from `skip_seconds` after the onset of sound on."""
    first = onset(samples) // 2 + int(skip_seconds * RATE)
    frames = samples[2 * first + index::2]
    return frames if seconds is None else frames[:int(seconds * RATE)]


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else 0.0


def peak(samples):
    return max((abs(s) for s in samples), default=0.0)


def has_dropout(values, run=16):
    """True when `values` hold `run` samples of silence in a row: a stream that ran dry under
    load (the server renders 10 ms of silence at a time). A tone never has two in a row."""
    quiet = 0
    for v in values:
        quiet = quiet + 1 if abs(v) < 1e-6 else 0
        if quiet >= run:
            return True
    return False


def over_windows(values, window, measure):
    """`measure` of each whole window of `window` values without a dropout, in order: a
    dropout of the machine under load spoils a window, not the level that the test checks."""
    windows = (values[i:i + window] for i in range(0, len(values) - window + 1, window))
    return [measure(w) for w in windows if not has_dropout(w)]


def tone_amplitude(values, frequency):
    """The amplitude of the sine at `frequency` in `values` (Goertzel)."""
    if not values:
        return 0.0
    coefficient = 2 * math.cos(2 * math.pi * frequency / RATE)
    s1 = s2 = 0.0
    for v in values:
        s1, s2 = v + coefficient * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / len(values)


# -- pacat / parec -----------------------------------------------------------------------------
def _raw_args(tool, device, path, latency_ms):
    return [tool, f"--device={device}", "--format=float32le", "--channels=2", f"--rate={RATE}",
            "--raw", f"--latency-msec={latency_ms}", path]


def read_samples(path):
    samples = array.array("f")
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return samples
    samples.frombytes(data[:len(data) - len(data) % 4])
    return samples


class Recording:
    """parec on a sink's monitor into a file, until stop()."""

    def __init__(self, pulse, sink, path):
        self.path = path
        self.proc = subprocess.Popen(_raw_args("parec", sink + ".monitor", path, 10),
                                     env=pulse.env(), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def samples(self):
        return read_samples(self.path)

    def sound_seconds(self):
        """Seconds of audio from the onset of sound on."""
        samples = self.samples()
        return (len(samples) - onset(samples)) / (2 * RATE)

    def stop(self):
        end_process(self.proc)
        return self.samples()


class SoundWindowTestCase(harness.WindowTestCase):
    """One program per test, in its window, with its own sound server."""

    sinks = [("speakers", "Built-in Speakers")]

    def setUp(self):
        binary = os.environ.get(self.binary_env)
        if not binary:
            self.skipTest(f"{self.binary_env} does not name the program to test")
        self.pulse = PulseServer(sinks=self.sinks)
        self.pulse.start()
        self.addCleanup(self.pulse.stop)
        self.window = harness.Window(binary, env=self.pulse.env(base={}))
        self.window.start()
        self.addCleanup(self.window.stop)
        self._files = 0
        # The page starts the audio on the default devices by itself; let that finish first.
        # The program answers one command at a time: once the page's start has arrived, the
        # next answer comes after it.
        self.window.wait_for_stderr("[ORVANE] start_stream called — in=None out=None", timeout=30)
        self.window.invoke("get_platform")

    # -- commands ------------------------------------------------------------------------------
    def start_stream(self, input_name, output_name):
        return self.call("start_stream", {"inputName": input_name, "outputName": output_name})

    def set_bypass(self, on):
        self.call("set_param", {"key": "bypass", "value": 1 if on else 0})

    # -- sound ---------------------------------------------------------------------------------
    def path(self, name):
        self._files += 1
        return os.path.join(self.window.folders.tmp, f"{self._files}-{name}")

    def feed(self, sink, data):
        """Plays raw float32 stereo `data` into `sink` until the test ends."""
        path = self.path(sink + ".f32")
        with open(path, "wb") as f:
            f.write(data)
        proc = subprocess.Popen(_raw_args("pacat", sink, path, 250), env=self.pulse.env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, proc)
        return proc

    def start_recording(self, sink):
        recording = Recording(self.pulse, sink, self.path(sink + "-recorded.f32"))
        self.addCleanup(recording.stop)
        return recording

    def record(self, sink, sound_seconds, limit=15.0):
        """What `sink`'s monitor delivers until `sound_seconds` of sound have come after its
        onset (new streams start 0.5 to 1.7 s late, later under load), or `limit` has passed."""
        recording = self.start_recording(sink)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and recording.sound_seconds() < sound_seconds:
            time.sleep(0.1)
        return recording.stop()

    def record_steady(self, sink, window, count, skip_seconds, limit=30.0):
        """What `sink`'s monitor delivers until, from `skip_seconds` after the onset of sound on,
        each channel holds `count` windows of `window` frames without a dropout, or `limit` has
        passed. A loaded machine leaves dropouts anywhere; a level read from the windows between
        them is the sound's own, however many it took to find them."""
        recording = self.start_recording(sink)
        deadline = time.monotonic() + limit

        def steady():
            samples = recording.samples()
            return all(len(over_windows(channel(samples, index, skip_seconds), window, len)) >= count
                       for index in (0, 1))
        while time.monotonic() < deadline and not steady():
            time.sleep(0.5)
        return recording.stop()
