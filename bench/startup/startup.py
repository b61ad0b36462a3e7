#!/usr/bin/env python3
"""Start-up figures of the installed dialer, each the median of several starts:

  window   start of the process to the main window mapped on the (virtual) display
  online   start to the provisioned number registered with the testbed's SIP proxy,
           after the login through its web service
  memory   resident and proportional set size while the dialer idles online

usage: bench/startup/startup.py [BUILD_FOLDER] [--runs N]

The build's `cmake --install` goes into a temporary prefix; every start gets fresh
settings folders with the demo login remembered, a virtual display of its own (Xvfb),
the null audio backend and a testbed on free loopback ports."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:0] = [ROOT, os.path.join(ROOT, "tests", "testbed"), os.path.join(ROOT, "tests", "e2e")]

from dialer_environment import point_skin_at, remember_demo_login  # noqa: E402
from support import Testbed, demo_config, parse_config  # noqa: E402

TIMEOUT = 30.0


def control(ports, name):
    with urllib.request.urlopen(f"http://127.0.0.1:{ports['http']}/control/{name}",
                                timeout=5) as answer:
        return json.loads(answer.read())


def start_display(root):
    """Xvfb on a free display number, which it reports itself; another start picks the
    next number when one started elsewhere at the same moment took it."""
    for _ in range(5):
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"], pass_fds=(write,),
                                stderr=subprocess.DEVNULL, cwd=root)
        os.close(write)
        with os.fdopen(read) as pipe:
            display = ":" + pipe.readline().strip()
        time.sleep(0.2)
        if xvfb.poll() is None and display != ":" and subprocess.run(
                ["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=display),
                capture_output=True).returncode == 0:
            return xvfb, display
        xvfb.kill()
        xvfb.wait(timeout=10)
    raise RuntimeError("Xvfb did not start")


def prepare(root, prefix, ports):
    """Fresh folders for one start: the installed skin package, pointed at the testbed,
    already in the per-user program folder, and the demo login remembered."""
    env = {key: value for key, value in os.environ.items() if key != "DIALER_HOME"}
    for name, folder in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                         ("XDG_RUNTIME_DIR", "run")):
        env[name] = os.path.join(root, folder)
        os.makedirs(env[name], mode=0o700)
    program = os.path.join(env["XDG_DATA_HOME"], "dialer", "program")
    shutil.copytree(os.path.join(prefix, "share", "dialer"), program)
    point_skin_at({"DIALER_HOME": program}, f"http://127.0.0.1:{ports['http']}")
    remember_demo_login(env, ports)
    env.update(DIALER_AUDIO="null", DIALER_MESSAGES="stderr", QT_QPA_PLATFORM="xcb")
    return env


def main_window_shown(display):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Dialer$"],
                           env=dict(os.environ, DISPLAY=display), capture_output=True,
                           text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def memory(pid):
    with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as file:
        fields = dict(line.split(":", 1) for line in file if ":" in line and "kB" in line)
    return (int(fields["Rss"].split()[0]), int(fields["Pss"].split()[0]))


def one_start(prefix):
    testbed = Testbed(parse_config(demo_config()))
    ports = testbed.start()
    root = tempfile.mkdtemp()
    xvfb, display = start_display(root)
    dialer = None
    try:
        env = prepare(root, prefix, ports)
        env["DISPLAY"] = display
        start = time.monotonic()
        log = open(os.path.join(root, "dialer.log"), "w+", encoding="utf-8")
        dialer = subprocess.Popen([os.path.join(prefix, "bin", "dialer")], env=env,
                                  stdout=subprocess.DEVNULL, stderr=log)
        window = online = None
        while online is None or window is None:
            if time.monotonic() - start > TIMEOUT or dialer.poll() is not None:
                log.seek(0)
                raise RuntimeError(f"the dialer did not come online (main window shown: "
                                   f"{window is not None}; registered: {online is not None}):\n"
                                   f"{log.read()}")
            now = time.monotonic() - start
            if window is None and main_window_shown(display):
                window = now
            if online is None and any(b.get("user") == "2001"
                                      for b in control(ports, "registrations")):
                online = now
            time.sleep(0.005)
        time.sleep(3.0)  # idle online: timers running, nothing happening
        rss, pss = memory(dialer.pid)
        return window, online, rss, pss
    finally:
        if dialer is not None:
            dialer.kill()
            dialer.wait(timeout=10)
        xvfb.kill()
        xvfb.wait(timeout=10)
        testbed.stop()
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", arguments.build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        results = [one_start(prefix) for _ in range(arguments.runs)]
    windows, onlines, rsses, psses = zip(*results)
    print(f"installed dialer, median of {arguments.runs} starts:")
    print(f"  start to main window shown  {statistics.median(windows) * 1000:7.0f} ms"
          f"  (min {min(windows) * 1000:.0f}, max {max(windows) * 1000:.0f})")
    print(f"  start to online             {statistics.median(onlines) * 1000:7.0f} ms"
          f"  (min {min(onlines) * 1000:.0f}, max {max(onlines) * 1000:.0f})")
    print(f"  idle memory online          {statistics.median(rsses) / 1024:7.1f} MiB resident,"
          f" {statistics.median(psses) / 1024:.1f} MiB proportional")


if __name__ == "__main__":
    main()
