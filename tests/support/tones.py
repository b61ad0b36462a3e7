"""Tones in WAV files for the voice tests: a sine tone to play into a phone's microphone
(the WAV-file audio backend), and how long a recorded speaker file carried it."""

import math
import struct
import wave

RATE = 8000
TONE_A, TONE_B = 440.0, 1000.0


def write_tone(path, frequency, seconds=20.0):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        frames = bytearray()
        for n in range(int(seconds * RATE)):
            frames += struct.pack("<h", int(8000 * math.sin(2 * math.pi * frequency * n / RATE)))
        out.writeframes(bytes(frames))


def read_samples(path):
    with wave.open(path, "rb") as recording:
        rate = recording.getframerate()
        data = recording.readframes(recording.getnframes())
    count = len(data) // 2
    return rate, struct.unpack(f"<{count}h", data[:count * 2])


def goertzel(samples, rate, frequency):
    """The power of one frequency in the samples."""
    coefficient = 2 * math.cos(2 * math.pi * frequency / rate)
    previous = before = 0.0
    for sample in samples:
        previous, before = sample + coefficient * previous - before, previous
    return previous * previous + before * before - coefficient * previous * before


def tone_heard(path, expected, other):
    """Seconds of 100 ms blocks in which `expected` clearly dominates `other` and silence."""
    rate, samples = read_samples(path)
    block = rate // 10
    heard = 0
    for start in range(0, len(samples) - block, block):
        part = samples[start:start + block]
        energy = sum(s * s for s in part) / block
        if energy < 1e4:
            continue
        if goertzel(part, rate, expected) > 20 * goertzel(part, rate, other):
            heard += 1
    return heard / 10.0
