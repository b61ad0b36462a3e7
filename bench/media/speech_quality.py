#!/usr/bin/python3
"""Speech quality of a call: real speech (espeak-ng) spoken into one end of a call, scored
against what the other end plays, per codec, on a clean loopback and through a relay that
drops 3 % of the RTP packets and delays each by 0 to 40 ms (so packets also overtake each
other). Two baresip instances carry the same speech on G.711 as the anchor.

  bench/media/speech_quality.py --cli build/tools/dialer-cli/dialer-cli [--codecs ...]
      [--repeats 3] [--conditions clean,lossy]

The measure. ITU-T P.862 (PESQ) is what the field reports, but no Debian package carries
it; this benchmark uses two plain objective measures instead, both after time alignment:
- alignment: the received signal is placed against the sent one by the cross-correlation
  peak over the whole call, then again for every 0.5 s block within +-80 ms (an adaptive
  jitter buffer moves the playout delay during the call), and scaled by the least-squares
  gain of the block;
- segmental SNR (dB, higher is better): mean over 20 ms frames in which the sent speech is
  active (within 40 dB of its loudest frame) of the frame SNR, each clamped to -10..35 dB.
  A waveform measure counts every phase shift as noise: a fixed 100 Hz high-pass alone
  holds it near 10 dB. So it is given twice: as received ("raw"), and against the sent
  signal passed through the one linear filter (129 taps, least squares over the whole
  call) that best maps it onto the received one ("eq"), as P.862 equalises a system's
  frequency response before it judges; what is left is what filtering cannot explain
  (coding noise, losses, concealment, time warping);
- log-spectral distance (dB, lower is better): mean over the same active frames of the
  RMS difference of the two 10*log10 power spectra (32 ms Hann frames, 300-3400 Hz).
Waveform measures suit G.711; for the parametric codecs (G.729, G.723.1) the spectral
distance is the telling one.

Stability. Every condition is run --repeats times (3 by default) and reported as the
median and the range. The relay draws each direction's losses and delays from its own
generator, seeded per repeat, so the n-th packet of a stream meets the same fate for both
peers and in every run with the same seed; what still varies is timing (the processes share
the machine with whatever else runs), which the range shows.

Everything runs on 127.0.0.1 with ports chosen free at run time; every process is bounded
in time and ended here.
"""

import argparse
import heapq
import os
import random
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import wave

import numpy as np
from scipy import signal

RATE = 8000
SENTENCES = (
    "The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background. "
    "It is easy to tell the depth of a well. These days a chicken leg is a rare dish. "
    "Rice is often served in round bowls. The juice of lemons makes fine punch. "
    "The box was thrown beside the parked truck. The hogs were fed chopped corn and garbage. "
    "Four hours of steady work faced us. A large size in stockings is hard to sell."
)
LEAD_SECONDS = 1.0  # silence before the speech, so that the call is up when it starts
TAIL_SECONDS = 1.5


def free_pair():
    """An even UDP port whose odd neighbour is free too (RTP and RTCP)."""
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1] & ~1
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as a, \
                    socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as b:
                a.bind(("127.0.0.1", port))
                b.bind(("127.0.0.1", port + 1))
            return port
        except OSError:
            continue


def read_wav(path):
    with wave.open(path, "rb") as file:
        rate, frames = file.getframerate(), file.readframes(file.getnframes())
        channels = file.getnchannels()
    samples = np.frombuffer(frames, dtype="<i2").astype(np.float64)
    if channels > 1:
        samples = samples.reshape(-1, channels).mean(axis=1)
    return rate, samples


def write_wav(path, samples):
    with wave.open(path, "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(RATE)
        file.writeframes(np.clip(np.round(samples), -32768, 32767).astype("<i2").tobytes())


def make_speech(folder):
    """The spoken sentences at 8 kHz, at -26 dBFS RMS (the usual active speech level of
    codec tests), their peaks below the limiter's knee."""
    spoken = os.path.join(folder, "espeak.wav")
    subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", spoken, SENTENCES], check=True,
                   timeout=60)
    rate, samples = read_wav(spoken)
    samples = signal.resample_poly(samples, RATE, rate)
    samples *= 0.05 * 32768 / np.sqrt(np.mean(samples ** 2))
    samples *= min(1.0, 0.7 * 32768 / np.max(np.abs(samples)))
    speech = np.concatenate([np.zeros(int(LEAD_SECONDS * RATE)), samples,
                             np.zeros(int(TAIL_SECONDS * RATE))])
    path = os.path.join(folder, "speech.wav")
    write_wav(path, speech)
    silence = os.path.join(folder, "silence.wav")
    write_wav(silence, np.zeros(len(speech)))
    return path, silence, len(speech) / RATE


class Relay:
    """Forwards UDP between two peers: datagrams to `listen` ports go to the matching
    `forward` ports. RTP datagrams (even ports) are dropped with `loss` and delayed by a
    uniform 0..`jitter` seconds; RTCP goes straight through."""

    def __init__(self, routes, loss, jitter, seed):
        self.loss, self.jitter = loss, jitter
        self.queue, self.lock = [], threading.Condition()
        self.stopping = False
        self.sockets = []
        for index, (listen, forward) in enumerate(routes):
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind(("127.0.0.1", listen))
            sock.settimeout(0.2)
            # One generator per direction: the n-th packet of a stream meets the same fate
            # in every run and for every peer.
            self.sockets.append((sock, forward, listen % 2 == 0, random.Random(seed * 8 + index)))
        self.threads = [threading.Thread(target=self._receive, args=entry, daemon=True)
                        for entry in self.sockets]
        self.threads.append(threading.Thread(target=self._send, daemon=True))
        for thread in self.threads:
            thread.start()

    def _receive(self, sock, forward, rtp, chance):
        while not self.stopping:
            try:
                data, _ = sock.recvfrom(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            with self.lock:
                if rtp and chance.random() < self.loss:
                    continue
                delay = chance.uniform(0, self.jitter) if rtp else 0.0
                heapq.heappush(self.queue, (time.monotonic() + delay, id(data), data, sock,
                                            forward))
                self.lock.notify()

    def _send(self):
        with self.lock:
            while not self.stopping:
                if not self.queue:
                    self.lock.wait(0.2)
                    continue
                due, _, data, sock, forward = self.queue[0]
                wait = due - time.monotonic()
                if wait > 0:
                    self.lock.wait(wait)
                    continue
                heapq.heappop(self.queue)
                try:
                    sock.sendto(data, ("127.0.0.1", forward))
                except OSError:
                    pass

    def stop(self):
        self.stopping = True
        with self.lock:
            self.lock.notify_all()
        for thread in self.threads:
            thread.join(timeout=2)
        for sock, *_ in self.sockets:
            sock.close()


def relay_for(a_port, b_port, lossy, seed):
    """Ports each side sends to, and the relay between them (None on a clean line)."""
    if not lossy:
        return b_port, a_port, None
    to_b, to_a = free_pair(), free_pair()
    routes = [(to_b, b_port), (to_b + 1, b_port + 1), (to_a, a_port), (to_a + 1, a_port + 1)]
    return to_b, to_a, Relay(routes, 0.03, 0.040, seed)


def dialer_call(cli, codec, speech, silence, seconds, folder, lossy, seed, echo_mode):
    """Speech from A to B over two media-call legs; the path of B's speaker recording."""
    a_port, b_port = free_pair(), free_pair()
    a_sends_to, b_sends_to, relay = relay_for(a_port, b_port, lossy, seed)
    heard = os.path.join(folder, f"dialer-{re.sub('[^A-Za-z0-9]', '', codec)}-{int(lossy)}.wav")
    length = str(int(seconds + 2))
    environment = dict(os.environ, DIALER_AUDIO="file")
    processes = []
    try:
        b = subprocess.Popen([cli, "media-call", str(b_port), str(b_sends_to), codec, length, "",
                              echo_mode],
                             env=dict(environment, DIALER_AUDIO_IN=silence,
                                      DIALER_AUDIO_OUT=heard),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(b)
        a = subprocess.Popen([cli, "media-call", str(a_port), str(a_sends_to), codec, length, "",
                              echo_mode],
                             env=dict(environment, DIALER_AUDIO_IN=speech,
                                      DIALER_AUDIO_OUT=os.devnull),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(a)
        for process in processes:
            process.wait(timeout=seconds + 30)
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
        if relay:
            relay.stop()
    return heard


def baresip_config(folder, side, sip, rtp, source, dump):
    # Filters run in the order of loading on the way out and the reverse on the way in:
    # sndfile before plc records what the concealment made of the received stream.
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "config"), "w") as config:
        config.write(f"""poll_method\t\tepoll
net_interface\t\t127.0.0.1
sip_listen\t\t127.0.0.1:{sip}
rtp_ports\t\t{rtp}-{rtp + 1}
audio_player\t\taubridge,sink{side}
audio_alert\t\taubridge,alert{side}
audio_source\t\taufile,{source}
audio_srate\t\t8000
audio_channels\t\t1
snd_path\t\t{dump}
module_path\t\t/usr/lib/baresip/modules
module\t\t\tg711.so
module\t\t\taufile.so
module\t\t\taubridge.so
module\t\t\tsndfile.so
module\t\t\tplc.so
module_app\t\taccount.so
module_app\t\tmenu.so
""")
    with open(os.path.join(folder, "accounts"), "w") as accounts:
        accounts.write(f"<sip:{side}@127.0.0.1:{sip}>;regint=0;audio_codecs=PCMU;"
                       "answermode=auto;ptime=60\n")
    open(os.path.join(folder, "contacts"), "w").close()


class SipForwarder:
    """Stands between two baresips so that their media crosses a relay: A calls the
    forwarder as if it were B; SIP is passed on with each side's addresses in place of the
    other's, and the audio ports of every SDP body point at the relay."""

    def __init__(self, a_sip, b_sip, media):
        self.a_sip, self.b_sip, self.media = a_sip, b_sip, media
        self.to_b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # A talks to it
        self.to_b.bind(("127.0.0.1", 0))
        self.to_a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # B talks to it
        self.to_a.bind(("127.0.0.1", 0))
        self.port = self.to_b.getsockname()[1]
        self.b_facing = self.to_a.getsockname()[1]
        self.stopping = False
        self.threads = [threading.Thread(target=self._pass, args=(self.to_b, self.to_a, True),
                                         daemon=True),
                        threading.Thread(target=self._pass, args=(self.to_a, self.to_b, False),
                                         daemon=True)]
        for thread in self.threads:
            thread.start()

    def _rewrite(self, text, from_a):
        swaps = ({f"127.0.0.1:{self.a_sip}": f"127.0.0.1:{self.b_facing}",
                  f"127.0.0.1:{self.port}": f"127.0.0.1:{self.b_sip}"} if from_a else
                 {f"127.0.0.1:{self.b_sip}": f"127.0.0.1:{self.port}",
                  f"127.0.0.1:{self.b_facing}": f"127.0.0.1:{self.a_sip}"})
        pattern = re.compile("|".join(re.escape(key) for key in swaps))
        text = pattern.sub(lambda match: swaps[match.group(0)], text)
        head, separator, body = text.partition("\r\n\r\n")
        if not separator or "m=audio" not in body:
            return text
        body = re.sub(r"m=audio (\d+)",
                      lambda match: f"m=audio {self.media[int(match.group(1))]}", body)
        body = re.sub(r"a=rtcp:(\d+)",
                      lambda match: f"a=rtcp:{self.media[int(match.group(1)) - 1] + 1}", body)
        head = re.sub(r"(?im)^(Content-Length|l):\s*\d+", f"Content-Length: {len(body)}", head)
        return head + separator + body

    def _pass(self, source, sink, from_a):
        source.settimeout(0.2)
        while not self.stopping:
            try:
                data, _ = source.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            text = self._rewrite(data.decode("utf-8", "replace"), from_a)
            sink.sendto(text.encode(), ("127.0.0.1", self.b_sip if from_a else self.a_sip))

    def stop(self):
        self.stopping = True
        for thread in self.threads:
            thread.join(timeout=2)
        self.to_a.close()
        self.to_b.close()


def baresip_call(speech, seconds, folder, lossy, seed):
    """Speech from baresip A to baresip B on PCMU; the path of what B decoded."""
    work = os.path.join(folder, f"baresip-{int(lossy)}")
    shutil.rmtree(work, ignore_errors=True)  # the recordings of an earlier repeat
    dump = os.path.join(work, "dump")
    os.makedirs(dump, exist_ok=True)
    a_sip, b_sip = free_pair(), free_pair()
    a_rtp, b_rtp = free_pair(), free_pair()
    baresip_config(os.path.join(work, "a"), "a", a_sip, a_rtp, speech, os.path.join(work, "a-dump"))
    baresip_config(os.path.join(work, "b"), "b", b_sip, b_rtp,
                   os.path.join(folder, "silence.wav"), dump)
    os.makedirs(os.path.join(work, "a-dump"), exist_ok=True)
    a_sends_to, b_sends_to, relay = relay_for(a_rtp, b_rtp, lossy, seed)
    forwarder = None
    target = b_sip
    if relay:
        forwarder = SipForwarder(a_sip, b_sip, {a_rtp: b_sends_to, b_rtp: a_sends_to})
        target = forwarder.port
    log = open(os.path.join(work, "log"), "w")
    processes = []
    try:
        processes.append(subprocess.Popen(
            ["baresip", "-f", os.path.join(work, "b"), "-t", str(int(seconds + 8))],
            stdout=log, stderr=subprocess.STDOUT))
        time.sleep(1.0)
        processes.append(subprocess.Popen(
            ["baresip", "-f", os.path.join(work, "a"), "-e", f"/dial sip:b@127.0.0.1:{target}",
             "-t", str(int(seconds + 3))], stdout=log, stderr=subprocess.STDOUT))
        for process in reversed(processes):
            process.wait(timeout=seconds + 30)
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
        if forwarder:
            forwarder.stop()
        if relay:
            relay.stop()
        log.close()
    decoded = [name for name in os.listdir(dump) if name.endswith("-dec.wav")]
    if not decoded:
        raise RuntimeError(f"baresip left no decoded audio (see {work}/log)")
    return os.path.join(dump, sorted(decoded)[0])


def best_lag(reference, degraded, low, high):
    """The lag (samples) in low..high at which `degraded` best matches `reference`."""
    length = len(reference)
    window = degraded[max(0, low):max(0, low) + length + (high - low)]
    if len(window) < length:
        window = np.concatenate([window, np.zeros(length - len(window))])
    correlation = signal.correlate(window, reference, mode="valid", method="fft")
    return max(0, low) + int(np.argmax(correlation))


def match(piece, degraded, at):
    """Normalised correlation of `piece` with `degraded` from `at` on."""
    got = degraded[at:at + len(piece)]
    if len(got) < len(piece):
        return -1.0
    return float(np.dot(piece, got) / max(np.linalg.norm(piece) * np.linalg.norm(got), 1e-9))


def align(reference, degraded):
    """`degraded` cut and scaled block by block to line up with `reference`. Each speech
    block is looked for near where the previous one was found and near the lag of the
    whole call, so that the search follows the playout delay as the jitter buffer moves
    it; a new lag is taken only when it matches clearly better (a filter's phase moves the
    correlation peak by a sample or two, and needless steps would cut the signal)."""
    overall = best_lag(reference, degraded, 0, min(len(degraded) - len(reference), RATE))
    lag = overall
    aligned = np.zeros(len(reference))
    block, near, wide = RATE // 2, int(0.045 * RATE), int(0.1 * RATE)
    for start in range(0, len(reference), block):
        piece = reference[start:start + block]
        if np.sqrt(np.mean(piece ** 2)) >= 30:
            candidates = [best_lag(piece, degraded, max(0, centre + start - reach),
                                   centre + start + reach) - start
                          for centre, reach in ((lag, near), (overall, wide))]
            found = max(candidates, key=lambda at: match(piece, degraded, at + start))
            if match(piece, degraded, found + start) > match(piece, degraded, lag + start) + 0.05:
                lag = found
        got = degraded[lag + start:lag + start + len(piece)]
        got = np.concatenate([got, np.zeros(len(piece) - len(got))])
        gain = np.dot(got, piece) / max(np.dot(got, got), 1e-9)
        aligned[start:start + len(piece)] = got * np.clip(gain, 0.25, 4.0)
    return aligned


def equalise(reference, aligned, taps=129):
    """`reference` through the FIR filter that best maps it onto `aligned`: the sent speech
    as the call's fixed linear response (high-pass, codec shaping) would render it. Fitted
    twice, the second time without the 20 ms frames that the first fit leaves more than
    10 dB off (lost or concealed speech is no part of a linear response)."""
    half, frame = taps // 2, RATE // 50
    padded = np.concatenate([np.zeros(half), reference, np.zeros(half)])
    columns = np.lib.stride_tricks.sliding_window_view(padded, taps)[:len(reference)]
    use = np.ones(len(reference), dtype=bool)
    use[1::2] = False  # every second sample is plenty for the unknowns
    for _ in range(2):
        weights, *_ = np.linalg.lstsq(columns[use], aligned[use], rcond=None)
        filtered = columns @ weights
        count = len(reference) // frame
        error = np.sum(((filtered - aligned)[:count * frame] ** 2).reshape(count, frame), axis=1)
        energy = np.sum((filtered[:count * frame] ** 2).reshape(count, frame), axis=1)
        off = np.repeat(error * 10 > energy, frame)
        use[:count * frame] &= ~off
    return filtered


def segmental_snr(reference, aligned, active, frame):
    count = len(active)
    ref = reference[:count * frame].reshape(count, frame)
    got = aligned[:count * frame].reshape(count, frame)
    energy = np.sum(ref ** 2, axis=1)
    noise = np.sum((ref - got) ** 2, axis=1)
    snr = 10 * np.log10(np.maximum(energy, 1e-9) / np.maximum(noise, 1e-9))
    return float(np.mean(np.clip(snr[active], -10, 35)))


def scores(reference, degraded):
    """Segmental SNR as received and equalised, and the log-spectral distance."""
    aligned = align(reference, degraded)
    frame = RATE // 50
    count = len(reference) // frame
    energy = np.sum(reference[:count * frame].reshape(count, frame) ** 2, axis=1)
    active = energy > np.max(energy) * 1e-4
    raw = segmental_snr(reference, aligned, active, frame)
    equalised = segmental_snr(equalise(reference, aligned), aligned, active, frame)

    size, hop = 256, 128
    window = np.hanning(size)
    frequencies = np.fft.rfftfreq(size, 1 / RATE)
    band = (frequencies >= 300) & (frequencies <= 3400)
    distances = []
    for start in range(0, len(reference) - size, hop):
        piece = reference[start:start + size]
        if np.sum(piece[:frame] ** 2) <= np.max(energy) * 1e-4:
            continue
        p_ref = np.abs(np.fft.rfft(piece * window))[band] ** 2
        p_got = np.abs(np.fft.rfft(aligned[start:start + size] * window))[band] ** 2
        floor = 1e-3 * np.max(p_ref) + 1.0
        difference = 10 * np.log10(p_ref + floor) - 10 * np.log10(p_got + floor)
        distances.append(np.sqrt(np.mean(difference ** 2)))
    return raw, equalised, float(np.mean(distances))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--codecs", default="G.711 uLaw,G.729,G.723")
    parser.add_argument("--seed", type=int, default=23)
    parser.add_argument("--keep", help="folder to keep the recordings in")
    parser.add_argument("--no-baresip", action="store_true")
    parser.add_argument("--echo-mode", default="2",
                        help="the dialer's echo processing: 2 as it starts, 0 none")
    parser.add_argument("--conditions", default="clean,lossy")
    parser.add_argument("--repeats", type=int, default=3)
    options = parser.parse_args()
    folder = options.keep or tempfile.mkdtemp(prefix="speech-quality-")
    os.makedirs(folder, exist_ok=True)
    try:
        speech, silence, seconds = make_speech(folder)
        _, reference = read_wav(speech)
        results = {}  # (peer, codec, condition) -> one (raw, eq, LSD) per repeat
        for repeat in range(options.repeats):
            seed = options.seed + repeat
            for lossy in [name == "lossy" for name in options.conditions.split(",")]:
                condition = "3 % loss, 40 ms jitter" if lossy else "clean"
                for codec in options.codecs.split(","):
                    heard = dialer_call(options.cli, codec, speech, silence, seconds, folder,
                                        lossy, seed, options.echo_mode)
                    results.setdefault(("dialer", codec, condition), []).append(
                        scores(reference, read_wav(heard)[1]))
                if not options.no_baresip and shutil.which("baresip"):
                    heard = baresip_call(speech, seconds, folder, lossy, seed)
                    results.setdefault(("baresip", "PCMU", condition), []).append(
                        scores(reference, read_wav(heard)[1]))
        print(f"speech: {seconds:.1f} s of espeak-ng at 8 kHz; higher segSNR and lower LSD are "
              f"better; median [range] of {options.repeats} runs")
        print(f"{'peer':8} {'codec':11} {'condition':24} {'segSNR raw':>19} {'segSNR eq':>19} "
              f"{'LSD dB':>16}")
        for (peer, codec, condition), runs in results.items():
            columns = []
            for metric, width in zip(zip(*runs), (19, 19, 16)):
                low, middle, high = min(metric), float(np.median(metric)), max(metric)
                columns.append(f"{middle:.2f} [{low:.2f}-{high:.2f}]".rjust(width))
            print(f"{peer:8} {codec:11} {condition:24} {' '.join(columns)}")
    finally:
        if not options.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
