#!/usr/bin/env python3
"""The dialer's in-call cost per call-second against baresip's, in one run.

Runs call_cost.sh (PCMU, 60 ms packets, echo processing off and the dialer's default) and
baresip_cost.sh side by side, RUNS times, and prints the median and the range of each
figure with the ratio of the medians. Instructions and system calls are counted over calls
of two lengths and the difference is divided by the difference in seconds, so that start-up
and shut-down drop out; CPU seconds (noisy on a loaded machine) come from one 20 s call.

    bench/media/call_cost_compare.py [--instructions|--cpu|--syscalls] [BUILD-DIR] [RUNS]
"""

import os
import re
import statistics
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
SHORT, LONG = 10, 20


def ours(build, mode, seconds, echo):
    flag = {"instructions": ["--callgrind"], "syscalls": ["--syscalls"], "cpu": []}[mode]
    env = dict(os.environ, ECHO_MODE=str(echo), CODECS="G.711 uLaw")
    out = subprocess.run([str(HERE / "call_cost.sh"), *flag, build, str(seconds)], env=env,
                         check=True, capture_output=True, text=True).stdout
    fields = out.splitlines()[1].split()
    return float(fields[-2] if mode == "cpu" else fields[-1])


def baresip(mode, seconds):
    flag = {"instructions": ["--callgrind"], "syscalls": ["--syscalls"], "cpu": []}[mode]
    # baresip's leg runs a second longer than the call it is asked for.
    out = subprocess.run([str(HERE / "baresip_cost.sh"), *flag, str(seconds - 1)], check=True,
                         capture_output=True, text=True).stdout
    match = re.search(r"(?:instructions|syscalls|CPU s)/leg ([0-9.]+)", out)
    if match is None or "terminated" not in out:
        raise SystemExit("the baresip call did not happen:\n" + out)
    return float(match.group(1))


def per_second(measure, mode):
    if mode == "cpu":
        return measure(LONG) / LONG
    return (measure(LONG) - measure(SHORT)) / (LONG - SHORT)


def main():
    arguments = sys.argv[1:]
    mode = "instructions"
    if arguments and arguments[0].startswith("--"):
        mode = arguments.pop(0)[2:]
    build = arguments[0] if arguments else "build"
    runs = int(arguments[1]) if len(arguments) > 1 else 3
    figures = {"dialer, echo off": [], "dialer, echo on": [], "baresip": []}
    for _ in range(runs):
        figures["dialer, echo off"].append(
            per_second(lambda s: ours(build, mode, s, 0), mode))
        figures["dialer, echo on"].append(
            per_second(lambda s: ours(build, mode, s, 2), mode))
        figures["baresip"].append(per_second(lambda s: baresip(mode, s), mode))
    anchor = statistics.median(figures["baresip"])
    unit = {"instructions": "instructions", "syscalls": "system calls", "cpu": "CPU s"}[mode]
    print(f"{unit} per call-second, median [range] of {runs} runs")
    for name, values in figures.items():
        median = statistics.median(values)
        print(f"{name:18} {median:14.4g} [{min(values):.4g} - {max(values):.4g}]"
              f"  {median / anchor:6.2f}x baresip")


if __name__ == "__main__":
    main()
