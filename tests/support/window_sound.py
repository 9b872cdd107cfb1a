"""Sound in and out of the real program in its window, on a private sound server.

SoundWindowTestCase starts, per test, a sound server (PulseAudio or PipeWire, as
ORVANE_SOUND_SERVER chooses: see pulse_server.py) with the class's `sinks` (the first
is the default) and the program in its window on that server, and waits until the page's own
start of the audio on the default devices is over, so that a test's start_stream comes after it.

Sound goes in with `feed` (pacat plays raw float32 stereo, such as tones.tone_samples makes, into
a sink, whose monitor the program can take as its input) and comes out through a Recording
(parec records a sink's monitor). The analysis (RMS, Goertzel) works on flat lists of
interleaved stereo samples; a Recording given test tones also tells which of them it heard, in
order.
"""
import array
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "window"))
import harness  # noqa: E402
from processes import end_process  # noqa: E402
from pulse_server import PulseServer  # noqa: E402
from tones import RATE  # noqa: E402

PRE_GAIN = 0.7079  # the program's -3 dB before its engine, also in bypass
ONSET_LEVEL = 0.02


# -- analysis ----------------------------------------------------------------------------------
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


# -- telling test tones apart ------------------------------------------------------------------
WINDOW = 960  # frames: 20 ms
SILENCE = "silence"
SILENCE_PEAK = 0.001


def window_label(samples, tones):
    """The tone of `tones` that makes up nearly all of one window of samples, SILENCE, or None
    for anything else (fades, a window that straddles two tones)."""
    loudest_sample = max(abs(x) for x in samples)
    if loudest_sample < SILENCE_PEAK:
        return SILENCE
    levels = {tone: tone_amplitude(samples, tone) for tone in tones}
    loudest = max(levels, key=levels.get)
    others = max((level for tone, level in levels.items() if tone != loudest), default=0.0)
    # The tone must carry most of the window's energy; a window cut by a dropout still counts.
    rms_amplitude = math.sqrt(2.0 * sum(x * x for x in samples) / len(samples))
    if levels[loudest] > 0.5 * rms_amplitude and levels[loudest] > 4.0 * others:
        return loudest
    return None


def runs(labels, shortest=3, shortest_silence=10):
    """[label, windows] for each stretch of equal labels; unlabelled windows, tone stretches
    shorter than `shortest` windows and silences shorter than `shortest_silence` windows
    (200 ms: a dropout of a loaded machine, not a pause) are dropped, and equal neighbours
    are joined."""
    stretches = []
    for label in labels:
        if stretches and stretches[-1][0] == label:
            stretches[-1][1] += 1
        else:
            stretches.append([label, 1])
    joined = []
    for label, count in stretches:
        if label is None or count < (shortest_silence if label == SILENCE else shortest):
            continue
        if joined and joined[-1][0] == label:
            joined[-1][1] += count
        else:
            joined.append([label, count])
    return joined


# -- pacat / parec -----------------------------------------------------------------------------
def _raw_args(tool, device, path, latency_ms):
    return [tool, f"--device={device}", "--format=float32le", "--channels=2", f"--rate={RATE}",
            "--raw", f"--latency-msec={latency_ms}", path]


def read_samples(path, offset=0):
    """The whole float32 samples in the file from byte `offset` on."""
    samples = array.array("f")
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            data = f.read()
    except OSError:
        return samples
    samples.frombytes(data[:len(data) - len(data) % 8])
    return samples


class Recording:
    """parec on a sink's monitor into the file `path`, float32 stereo at 48 kHz, until stop().
    With `tones` (frequencies) it tells which of them it heard: the left channel is cut into
    20 ms windows, each labelled with the tone that makes up nearly all of it, SILENCE or None."""

    def __init__(self, pulse, sink, path, tones=()):
        self.path = path
        self.tones = tuple(tones)
        self.proc = subprocess.Popen(_raw_args("parec", sink + ".monitor", path, 10),
                                     env=pulse.env(), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self._read = 0
        self._left = array.array("f")
        self._labels = []

    def samples(self):
        return read_samples(self.path)

    def sound_seconds(self):
        """Seconds of audio from the onset of sound on."""
        samples = self.samples()
        return (len(samples) - onset(samples)) / (2 * RATE)

    def wait_for_sound(self, seconds, limit):
        """Waits until `seconds` of sound have come after its onset (new streams start 0.5 to
        1.7 s late, later under load), or `limit` seconds have passed."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self.sound_seconds() < seconds:
            time.sleep(0.1)

    def stop(self):
        """Ends the recording (again: nothing more) and returns all it recorded."""
        end_process(self.proc)
        return self.samples()

    # -- the test tones heard -------------------------------------------------------------------
    def left(self):
        """The left channel recorded so far."""
        frames = read_samples(self.path, self._read)
        self._read += 4 * len(frames)
        self._left.extend(frames[0::2])
        return self._left

    def labels(self):
        """One label per complete 20 ms window recorded so far."""
        left = self.left()
        while (len(self._labels) + 1) * WINDOW <= len(left):
            start = len(self._labels) * WINDOW
            self._labels.append(window_label(left[start:start + WINDOW], self.tones))
        return self._labels

    def runs(self):
        return runs(self.labels())

    def tone_sequence(self):
        """The tones heard, in order; a tone that sounds twice with a silence of 200 ms or
        more between counts twice."""
        return [label for label, _ in self.runs() if label != SILENCE]

    def seconds_of(self, tone):
        return sum(count for label, count in self.runs() if label == tone) * WINDOW / RATE

    def trailing_silence(self):
        """Seconds of silence at the end of the recording so far."""
        stretches = self.runs()
        if not stretches or stretches[-1][0] != SILENCE:
            return 0.0
        return stretches[-1][1] * WINDOW / RATE


def start_feed(pulse, sink, path):
    """pacat playing the raw float32 stereo file `path` into `sink` (end it with end_process)."""
    return subprocess.Popen(_raw_args("pacat", sink, path, 250), env=pulse.env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def heard(pulse, sink, path, seconds, limit, level):
    """Whether `sink` plays sound above `level` (peak) once `seconds` of sound have come after
    its onset, or `limit` seconds have passed."""
    recording = Recording(pulse, sink, path)
    try:
        recording.wait_for_sound(seconds, limit)
    finally:
        samples = recording.stop()
    return peak(samples) > level


class SoundWindowTestCase(harness.WindowTestCase):
    """One program per test, in its window, with its own sound server."""

    sinks = [("speakers", "Built-in Speakers")]

    def setUp(self):
        binary = self.program_named_by(self.binary_env, "the program to test")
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
        proc = start_feed(self.pulse, sink, path)
        self.addCleanup(end_process, proc)
        return proc

    def start_recording(self, sink):
        recording = Recording(self.pulse, sink, self.path(sink + "-recorded.f32"))
        self.addCleanup(recording.stop)
        return recording

    def record(self, sink, sound_seconds, limit=15.0):
        """What `sink`'s monitor delivers until `sound_seconds` of sound have come after its
        onset, or `limit` has passed."""
        recording = self.start_recording(sink)
        recording.wait_for_sound(sound_seconds, limit)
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
