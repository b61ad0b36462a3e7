"""The cost of VPN mode: a `dialer-cli phone` calls the testbed's echo number directly and
through the testbed's relay (text and byte headers). For each way it prints the round-trip
mouth-to-ear delay of a click (microphone file to speaker file, through the echo) and the
phone's CPU seconds per call-second (user + system of the whole process).

    python3 bench/media/relay_cost.py [BUILD-DIR] [CALLS] [SECONDS]
"""

import os
import resource
import statistics
import struct
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [ROOT, os.path.join(ROOT, "tests", "testbed"), os.path.join(ROOT, "tests", "support")]
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
os.environ["DIALER_CLI"] = os.path.join(BUILD, "tools", "dialer-cli", "dialer-cli")

import phone_driver  # noqa: E402
from support import TestbedProcess, demo_config, wait_for  # noqa: E402

phone_driver.DIALER_CLI = os.environ["DIALER_CLI"]
RATE = 8000
CLICKS_EVERY = 1.0  # seconds


def write_clicks(path, seconds):
    """A short loud burst every second, silence between."""
    samples = []
    for n in range(int((seconds + 5) * RATE)):
        samples.append(12000 if (n % int(CLICKS_EVERY * RATE)) < 16 else 0)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack(f"<{len(samples)}h", *samples))


def delays(path):
    """Milliseconds from each click to the first loud sample after it in the heard file."""
    with wave.open(path, "rb") as heard:
        rate = heard.getframerate()
        data = heard.readframes(heard.getnframes())
    samples = struct.unpack(f"<{len(data) // 2}h", data[: len(data) // 2 * 2])
    period = int(CLICKS_EVERY * rate)
    found = []
    for start in range(0, len(samples) - period, period):
        for offset in range(period):
            if abs(samples[start + offset]) > 3000:
                found.append(1000.0 * offset / rate)
                break
    return found[1:]  # the first click falls before the call is connected


def one_call(ports, folder, vpn, seconds, tag):
    clicks = os.path.join(folder, "clicks.wav")
    heard = os.path.join(folder, f"{tag}-heard.wav")
    options = ["--proxy", f"127.0.0.1:{ports['sip']}", "--user", "1001", "--pin", "2468",
               "--codec", "2", "--audio", f"file:{clicks}:{heard}"]
    if vpn is not None:
        options += ["--vpn", f"127.0.0.1:{ports['relay']}", "--vpn-type", vpn]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    phone = phone_driver.Phone(*options, name=tag)
    phone.send("register 2001")
    phone.send("call 600")
    phone.expect("event 200", timeout=20)
    phone.send(f"wait {int(seconds * 1000)}")
    phone.send("hangup")
    phone.expect("event 1000", timeout=seconds + 20)
    phone.quit(timeout=20)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return delays(heard), cpu / seconds


def main():
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    testbed = TestbedProcess(demo_config())
    try:
        ports = dict(item.split("=", 1) for item in testbed.ready_line().split()[2:])
        with tempfile.TemporaryDirectory() as folder:
            write_clicks(os.path.join(folder, "clicks.wav"), seconds)
            print(f"{'way':10} {'round trip ms (median)':>24} {'CPU s per call-second':>22}")
            results = {}
            for way, vpn in (("direct", None), ("text", "0"), ("bytes", "1")):
                all_delays, cpus = [], []
                for n in range(calls):
                    found, cpu = one_call(ports, folder, vpn, seconds, f"{way}{n}")
                    all_delays += found
                    cpus.append(cpu)
                    time.sleep(0.5)
                results[way] = (statistics.median(all_delays), statistics.median(cpus))
                print(f"{way:10} {results[way][0]:24.1f} {results[way][1]:22.4f}")
            direct = results["direct"]
            for way in ("text", "bytes"):
                print(f"relay ({way}) against direct: round trip +{results[way][0] - direct[0]:.1f} ms, "
                      f"CPU x{results[way][1] / direct[1]:.2f}")
    finally:
        testbed.close()


if __name__ == "__main__":
    main()
