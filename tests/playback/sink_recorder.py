"""Records what a PulseAudio sink plays (through its monitor) and tells which test tones it heard.

    recorder = SinkRecorder(pulse, "orvane_out", folder, tones=(440, 880))
    ...
    recorder.tone_sequence()   # e.g. [440, 880]: the tones in the order they sounded

The recording is cut into 20 ms windows of the left channel; each window is labelled with the
tone that makes up nearly all of it (Goertzel), SILENCE, or None for anything else (fades,
a window that straddles two tones).
"""
import array
import math
import os
import subprocess

from window_sound import tone_amplitude as tone_level

RATE = 48000
WINDOW = 960  # frames: 20 ms
SILENCE = "silence"
SILENCE_PEAK = 0.001


def window_label(samples, tones):
    peak = max(abs(x) for x in samples)
    if peak < SILENCE_PEAK:
        return SILENCE
    levels = {tone: tone_level(samples, tone) for tone in tones}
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


class SinkRecorder:
    """parec on `<sink>.monitor`, float32 stereo at 48 kHz, into a file in `folder`."""

    def __init__(self, pulse, sink, folder, tones):
        self.tones = tuple(tones)
        self.path = os.path.join(folder, sink + ".raw")
        self._file = open(self.path, "wb")
        self._proc = subprocess.Popen(
            ["parec", "--format=float32le", "--channels=2", f"--rate={RATE}", "--latency-msec=20",
             "-d", sink + ".monitor"],
            env=pulse.env(), stdout=self._file, stderr=subprocess.DEVNULL)
        self._read = 0
        self._left = array.array("f")
        self._labels = []

    def stop(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(5)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        self._file.close()

    def left(self):
        """The left channel recorded so far."""
        with open(self.path, "rb") as f:
            f.seek(self._read)
            data = f.read()
        data = data[:len(data) - len(data) % 8]
        self._read += len(data)
        frames = array.array("f")
        frames.frombytes(data)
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
