"""dialer-cli sound as a whole process: a key tone, the ring and the microphone test on
the file backend, and the usage errors.

usage: sound_cli.py DIALER-CLI
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import wave


def read(path):
    with wave.open(path) as file:
        frames = file.readframes(file.getnframes())
        return file.getframerate(), list(struct.unpack(f"<{len(frames) // 2}h", frames))


def write(path, samples, rate):
    with wave.open(path, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(struct.pack(f"<{len(samples)}h", *samples))


def share(samples, frequency, rate):
    """The share of the samples' energy at one frequency (Goertzel)."""
    coefficient = 2 * math.cos(2 * math.pi * frequency / rate)
    previous = before = 0.0
    for sample in samples:
        previous, before = sample + coefficient * previous - before, previous
    power = previous * previous + before * before - coefficient * previous * before
    energy = sum(s * s for s in samples) or 1
    return 2 * power / (len(samples) * energy)


def run(cli, *arguments):
    return subprocess.run([cli, "sound", *arguments], capture_output=True, text=True,
                          timeout=60, check=False)


def main():
    cli = sys.argv[1]
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as folder:
        key = os.path.join(folder, "key.wav")
        result = run(cli, "key", "#", "--out", key)
        check(result.returncode == 0, f"key: {result.stderr}")
        rate, samples = read(key)
        tone = [s for s in samples if s != 0]
        check(rate == 8000 and 780 <= len(tone) <= 801, f"key: {rate} Hz, {len(tone)} samples")
        check(share(tone, 941, rate) > 0.3 and share(tone, 1477, rate) > 0.3, "key: not 941+1477 Hz")

        ring = os.path.join(folder, "ring.wav")
        result = run(cli, "ring", "--seconds", "2", "--out", ring)
        check(result.returncode == 0, f"ring: {result.stderr}")
        rate, samples = read(ring)
        check(rate == 11025 and len(samples) >= 2 * rate, f"ring: {rate} Hz, {len(samples)}")
        check(max(samples) > 10000, "ring: not audible")

        microphone = os.path.join(folder, "mic.wav")
        spoken = [int(8000 * math.sin(2 * math.pi * 440 * n / 8000)) for n in range(4 * 8000)]
        write(microphone, spoken, 8000)
        back = os.path.join(folder, "back.wav")
        result = run(cli, "record", "--in", microphone, "--out", back)
        check(result.returncode == 0 and "recorded 50000 bytes at 8000 Hz" in result.stdout,
              f"record: {result.stdout} {result.stderr}")
        _, played = read(back)
        # The recording starts with the sine's zero; the playback from its first sound on.
        start = next((i for i, s in enumerate(played) if s != 0), len(played))
        check(played[start:start + 24999] == spoken[1:25000], "record: playback differs")

        for arguments in (["key", "x", "--out", key], ["ring", "--seconds", "-1", "--out", ring],
                          ["record", "--in", microphone], ["chirp"]):
            check(run(cli, *arguments).returncode == 2, f"usage: {arguments}")

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
