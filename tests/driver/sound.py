"""Fixture tracks written by the tests, and the recording audio output's
stream read back: where each recorded frame came from, pitch, silence."""
import math
import struct
import time
import wave


def write_wav(path, frequency_hz, seconds, rate=44100, amplitude=0.5):
    """16-bit stereo sine; returns the samples as floats, left and right."""
    frames = int(seconds * rate)
    samples = []
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            v = int(round(amplitude * 32767 * math.sin(2 * math.pi * frequency_hz * i / rate)))
            data += struct.pack("<hh", v, -v)
            samples.append((v / 32768.0, -v / 32768.0))
        w.writeframes(bytes(data))
    return samples


def write_noise_wav(path, seconds, rate=44100, seed=7):
    """16-bit stereo pseudo-random noise, every frame telling its position;
    returns the frames as floats."""
    state = seed
    frames = []
    data = bytearray()
    for _ in range(int(seconds * rate)):
        pair = []
        for _c in range(2):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            pair.append(((state >> 8) % 20000) - 10000)
        data += struct.pack("<hh", *pair)
        frames.append((pair[0] / 32768.0, pair[1] / 32768.0))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))
    return frames


class Stream:
    """The recorded output, addressable by the time (the recorder's
    QueryPerformanceCounter seconds, which are this machine's raw monotonic
    clock, see now()) at which each callback started."""

    def __init__(self, program):
        self.frames = program.recorded()
        self.callbacks = []  # (start frame, frame count, seconds)
        position = 0
        for event in program.recorder_events():
            if event[0] == "callback" and len(event) >= 4:
                count = int(event[2])
                self.callbacks.append((position, count, float(event[3])))
                position += count

    def between(self, t0, t1):
        """Frames of the callbacks that started from t0 to before t1."""
        first = last = None
        for start, count, seconds in self.callbacks:
            if t0 <= seconds < t1:
                if first is None:
                    first = start
                last = start + count
        if first is None:
            return []
        return self.frames[first:last]


def sounding(frames, pair=0, threshold=1e-4):
    return [f for f in frames if abs(f[pair * 2]) > threshold or abs(f[pair * 2 + 1]) > threshold]


def frame_index(samples):
    """Map from three consecutive frames to the position of the first."""
    index = {}
    for i in range(len(samples) - 2):
        index.setdefault((samples[i], samples[i + 1], samples[i + 2]), i)
    return index


def locate(frames, index, pair=0, backward=False):
    """Track positions of recorded frames (stereo pair pair), in the order
    played; None where three frames in a row match nothing."""
    out = []
    values = [(f[pair * 2], f[pair * 2 + 1]) for f in frames]
    if backward:
        values = values[::-1]
    for i in range(len(values) - 2):
        out.append(index.get((values[i], values[i + 1], values[i + 2])))
    return out[::-1] if backward else out


def now():
    # Wine's QueryPerformanceCounter counts the raw monotonic clock.
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


def first_sound(frames, pair=0, threshold=1e-6):
    for i, frame in enumerate(frames):
        if abs(frame[pair * 2]) > threshold or abs(frame[pair * 2 + 1]) > threshold:
            return i
    return None


def sounding_frames(frames, pair=0, threshold=1e-4):
    return sum(1 for f in frames if abs(f[pair * 2]) > threshold)


def zero_crossing_rate(frames, rate, pair=0):
    """Frequency estimate of the left channel of a pair from its crossings."""
    values = [f[pair * 2] for f in frames if abs(f[pair * 2]) > 1e-4]
    crossings = sum(1 for a, b in zip(values, values[1:]) if (a < 0) != (b < 0))
    return crossings / 2.0 / (len(values) / float(rate)) if values else 0.0

