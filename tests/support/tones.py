"""Test tones: raw float32 stereo for feeding a sink, and audio files made with ffmpeg."""
import array
import math
import subprocess

RATE = 48000


def tone_samples(seconds, left=(1000, 0.5), right=(600, 0.3)):
    """Interleaved stereo float32 bytes at 48 kHz: a sine (frequency, amplitude) on each
    channel. Both tones repeat every 240 frames, so one period is built and repeated."""
    period = 240
    block = array.array("f")
    for n in range(period):
        t = n / RATE
        block.append(left[1] * math.sin(2 * math.pi * left[0] * t))
        block.append(right[1] * math.sin(2 * math.pi * right[0] * t))
    return block.tobytes() * int(seconds * RATE / period)


def tone_file(path, seconds, frequency=440, rate=RATE, then=None, codec=()):
    """A stereo sine file made by ffmpeg; its format follows the file name's ending (WAV as
    16-bit PCM unless `codec` names ffmpeg options). With `then` (a frequency), a second sine
    of the same length follows the first."""
    inputs = ["-f", "lavfi", "-i", f"sine=frequency={frequency}:sample_rate={rate}:duration={seconds}"]
    if then is not None:
        inputs += ["-f", "lavfi", "-i", f"sine=frequency={then}:sample_rate={rate}:duration={seconds}",
                   "-filter_complex", "concat=n=2:v=0:a=1"]
    if not codec and path.lower().endswith(".wav"):
        codec = ("-c:a", "pcm_s16le")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *inputs, "-ac", "2", *codec, path],
                   check=True, timeout=60)
    return path
