#!/usr/bin/env python3
"""Signalling benchmark of `dialer-cli phone` against sipp on 127.0.0.1, with baresip
measured in the same run against the same sipp scenarios as the anchor.

  bench/sip/signalling_bench.py --cli build/tools/dialer-cli/dialer-cli [--rounds 5]

Measured for each client:
- register round trip: at the registrar (sipp's message log), from the first REGISTER of
  a registration to the 200 that accepts it, through the 401 leg (the client's work on
  the challenge plus both exchanges);
- call set-up: from the command that places the call (the phone's "call", baresip's
  "/dial") to the client saying the call is up ("event 200", "Call established"), with
  sipp answering 100, 180 and 200 at once;
- CPU (percent of one core) and resident memory of the client process, idle after
  registering and during a call whose media sipp echoes (-rtp_echo), over a few seconds;
- post-dial delay of the phone alone, with STUN off and with STUN on against the testbed's
  STUN server: from "call" to "event 180" (sipp rings at once), a while after start so
  that the NAT test of the configuration is over.
Everything is sent to 127.0.0.1; each process is bounded in time and ended here.
"""

import argparse
import datetime
import math
import os
import queue
import re
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
TICKS = os.sysconf("SC_CLK_TCK")
WINDOW = 5.0  # seconds of each CPU measurement


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def usage(pid):
    start = cpu_seconds(pid)
    time.sleep(WINDOW)
    return 100.0 * (cpu_seconds(pid) - start) / WINDOW, rss_kib(pid)


class Lines:
    """A process's output lines, read by a thread, with the time each arrived."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put((time.monotonic(), line.rstrip("\n")))
        self.queue.put((time.monotonic(), None))

    def until(self, pattern, timeout=15.0):
        end = time.monotonic() + timeout
        while True:
            arrived, line = self.queue.get(timeout=max(end - time.monotonic(), 0.01))
            if line is None:
                raise RuntimeError(f"the client ended before {pattern!r}")
            if re.search(pattern, line):
                return arrived


class Sipp:
    def __init__(self, sipp, scenario, workdir, *extra):
        self.port = free_port()
        self.log = os.path.join(workdir, f"{os.path.basename(scenario)}-{self.port}.log")
        self.process = subprocess.Popen(
            [sipp, "-sf", os.path.join(HERE, scenario), "-i", "127.0.0.1", "-mi", "127.0.0.1",
             "-p", str(self.port), "-nostdin", "-trace_msg", "-message_file", self.log,
             "-timeout", "300", *extra],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=workdir)
        time.sleep(0.5)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()

    def register_round_trips(self):
        """Milliseconds from the first REGISTER of each Call-ID to the 200 sent for it."""
        with open(self.log, errors="replace") as text:
            entries = text.read().split("-----------------------------------------------")
        first, trips = {}, []
        for entry in entries:
            stamp = re.match(r" (\d+-\d+-\d+\s+[\d:.]+)", entry)
            call_id = re.search(r"^Call-ID:\s*(\S+)", entry, re.M | re.I)
            if not stamp or not call_id:
                continue
            when = datetime.datetime.strptime(stamp.group(1).split()[0] + " " +
                                              stamp.group(1).split()[1], "%Y-%m-%d %H:%M:%S.%f")
            received = "message received" in entry
            if received and re.search(r"^REGISTER ", entry, re.M) and call_id.group(1) not in first:
                first[call_id.group(1)] = when
            elif not received and re.search(r"^SIP/2.0 200", entry, re.M) and call_id.group(1) in first:
                trips.append((when - first.pop(call_id.group(1))).total_seconds() * 1000)
        return trips


class StunServer:
    """The testbed's STUN server on 127.0.0.1 and 127.0.0.2 with ephemeral ports."""

    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, "-m", "testbed.stun_server", "--ports", "0", "0",
             "--max-seconds", "600"],
            cwd=REPOSITORY, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready = re.search(r"ports (\d+) ", self.process.stdout.readline())
        if not ready:
            self.stop()
            raise RuntimeError("the STUN server did not start")
        self.port = int(ready.group(1))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()


def write_tone(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(8000)
        out.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * n / 8000)))
                                 for n in range(8000 * 60)))


class DialerClient:
    name = "dialer-cli phone"

    def __init__(self, cli, workdir, tone):
        self.cli, self.workdir, self.tone = cli, workdir, tone

    def start(self, proxy_port, stun_port=None):
        stun = ["--stun", f"127.0.0.1:{stun_port}"] if stun_port else []
        self.process = subprocess.Popen(
            [self.cli, "phone", "--proxy", f"127.0.0.1:{proxy_port}", "--user", "bench",
             "--pin", "pw", "--rtp", "26000-26100", "--codec", "2",
             "--audio", f"file:{self.tone}:{os.path.join(self.workdir, 'dialer-heard.wav')}",
             *stun],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = Lines(self.process.stdout)
        self.lines.until("^ready$")

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def register_rounds(self, proxy_port, rounds):
        # One process registering again and again: every registration has a Call-ID of
        # its own (the counter of the stack), while a new process would start the count
        # afresh and repeat the first Call-ID.
        self.start(proxy_port)
        for _ in range(rounds):
            self.send("register bench")
            time.sleep(0.5)

    def call(self, proxy_port):
        placed = time.monotonic()
        self.send("call 5551234")
        return self.lines.until("^event 200$") - placed

    def hang_up(self):
        self.send("hangup")
        self.lines.until("^event 1000$")

    def stop(self):
        try:
            self.send("quit")
            self.process.wait(timeout=10)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


class BaresipClient:
    name = "baresip"

    def __init__(self, workdir, tone):
        self.folder = os.path.join(workdir, "baresip")
        os.makedirs(self.folder, exist_ok=True)
        self.tone = tone

    def start(self, proxy_port):
        sip_port = free_port()
        with open(os.path.join(self.folder, "config"), "w") as config:
            config.write(f"""poll_method\t\tepoll
net_interface\t\t127.0.0.1
sip_listen\t\t127.0.0.1:{sip_port}
rtp_ports\t\t27000-27100
audio_player\t\taubridge,sink
audio_alert\t\taubridge,alert
audio_source\t\taufile,{self.tone}
audio_srate\t\t8000
audio_channels\t\t1
module_path\t\t/usr/lib/baresip/modules
module\t\t\tstdio.so
module\t\t\tg711.so
module\t\t\taufile.so
module\t\t\taubridge.so
module_app\t\taccount.so
module_app\t\tmenu.so
""")
        with open(os.path.join(self.folder, "accounts"), "w") as accounts:
            accounts.write(f'<sip:bench@127.0.0.1>;auth_pass=pw;outbound="sip:127.0.0.1:{proxy_port}"'
                           ";regint=3600;audio_codecs=PCMU;ptime=60\n")
        open(os.path.join(self.folder, "contacts"), "w").close()
        self.process = subprocess.Popen(
            ["baresip", "-f", self.folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True)
        self.lines = Lines(self.process.stdout)
        self.lines.until("baresip is ready")

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def register_rounds(self, proxy_port, rounds):
        # baresip registers when it starts (regint); each start is one registration.
        for index in range(rounds):
            self.start(proxy_port)
            time.sleep(0.5)
            if index < rounds - 1:
                self.stop()

    def call(self, proxy_port):
        placed = time.monotonic()
        self.send(f"/dial sip:5551234@127.0.0.1:{proxy_port}")
        return self.lines.until("(?i)call established") - placed

    def hang_up(self):
        self.send("/hangup")
        time.sleep(0.5)

    def stop(self):
        try:
            self.send("/quit")
            self.process.wait(timeout=10)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()


def measure(client, sipp, rounds, workdir):
    result = {}
    # Registrations, each through the 401 leg.
    registrar = Sipp(sipp, "bench_registrar.xml", workdir)
    try:
        client.register_rounds(registrar.port, rounds)
        result["idle"] = usage(client.process.pid)
        client.stop()
    finally:
        registrar.stop()
    result["register_ms"] = registrar.register_round_trips()
    # Calls against a callee that answers at once and echoes the media.
    setups = []
    for index in range(rounds):
        callee = Sipp(sipp, "bench_callee.xml", workdir, "-rtp_echo", "-mp", str(free_port()))
        try:
            client.start(callee.port)
            setups.append(client.call(callee.port) * 1000)
            if index == 0:
                time.sleep(1.0)
                result["call"] = usage(client.process.pid)
            client.hang_up()
            client.stop()
        finally:
            callee.stop()
    result["setup_ms"] = setups
    return result


def post_dial_delay(client, sipp, workdir, stun_port):
    callee = Sipp(sipp, "bench_callee.xml", workdir, "-rtp_echo", "-mp", str(free_port()))
    try:
        client.start(callee.port, stun_port)
        time.sleep(2.0)  # the NAT test of the configuration has ended
        placed = time.monotonic()
        client.send("call 5551234")
        delay = (client.lines.until("^event 180$") - placed) * 1000
        client.lines.until("^event 200$")
        client.hang_up()
        client.stop()
    finally:
        callee.stop()
    return delay


def post_dial_delays(client, sipp, rounds, workdir, stun_port):
    """STUN off and on in alternating rounds (the first side swapping each round), so a
    busy spell of the machine falls on both sides alike."""
    delays = {"off": [], "on": []}
    for round_index in range(rounds):
        order = ("off", "on") if round_index % 2 == 0 else ("on", "off")
        for state in order:
            port = stun_port if state == "on" else None
            delays[state].append(post_dial_delay(client, sipp, workdir, port))
    return delays


def summary(values):
    return f"median {statistics.median(values):7.2f} ms (min {min(values):.2f}, max {max(values):.2f}, n={len(values)})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--sipp", default="sipp")
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as workdir:
        tone = os.path.join(workdir, "tone.wav")
        write_tone(tone)
        results = {}
        for client in (DialerClient(options.cli, workdir, tone), BaresipClient(workdir, tone)):
            results[client.name] = measure(client, options.sipp, options.rounds, workdir)
        stun = StunServer()
        try:
            phone = DialerClient(options.cli, workdir, tone)
            post_dial = post_dial_delays(phone, options.sipp, options.rounds, workdir, stun.port)
        finally:
            stun.stop()
    for name, result in results.items():
        print(f"{name}:")
        print(f"  register round trip  {summary(result['register_ms'])}")
        print(f"  call set-up          {summary(result['setup_ms'])}")
        for phase in ("idle", "call"):
            cpu, rss = result[phase]
            print(f"  {phase:5} CPU {cpu:5.1f} %   RSS {rss / 1024:6.1f} MiB")
    print("dialer-cli phone post-dial delay (call to event 180):")
    for state in ("off", "on"):
        print(f"  STUN {state:3}             {summary(post_dial[state])}")
    dialer, anchor = results["dialer-cli phone"], results["baresip"]
    print("ratios dialer / baresip:")
    print(f"  register round trip  {statistics.median(dialer['register_ms']) / statistics.median(anchor['register_ms']):.2f}")
    print(f"  call set-up          {statistics.median(dialer['setup_ms']) / statistics.median(anchor['setup_ms']):.2f}")
    for phase in ("idle", "call"):
        cpu = f"{dialer[phase][0] / anchor[phase][0]:.2f}" if anchor[phase][0] > 0 else "n/a (anchor 0)"
        print(f"  {phase:5} CPU {cpu}   RSS {dialer[phase][1] / anchor[phase][1]:.2f}")
    print("ratio STUN on / STUN off:")
    print(f"  post-dial delay      {statistics.median(post_dial['on']) / statistics.median(post_dial['off']):.2f}")


if __name__ == "__main__":
    main()
