"""scripts/demo against a testbed on free ports: every step of the scripted demo comes,
each screenshot shows a picture (not an empty screen) different from the others, and the
echo number's answer was heard through the call.

usage: headless_demo.py SOURCE_FOLDER BUILD_FOLDER"""

import hashlib
import os
import subprocess
import sys
import tempfile

from dialer_environment import dialer_environment, point_skin_at
from support import Testbed, demo_config, parse_config

SOURCE, BUILD = sys.argv[1], sys.argv[2]
STEPS = ["01-login", "02-settings", "03-online", "04-calling", "05-in-call", "06-after-call",
         "07-call-log"]


def picture(path):
    """Width, height and the spread of the grey levels of a picture."""
    described = subprocess.run(["identify", "-format", "%w %h %[fx:standard_deviation]", path],
                               capture_output=True, text=True, check=True, timeout=30)
    width, height, spread = described.stdout.split()
    return int(width), int(height), float(spread)


def main():
    testbed = Testbed(parse_config(demo_config()))
    ports = testbed.start()
    try:
        with tempfile.TemporaryDirectory() as root:
            env = dialer_environment(os.path.join(root, "program"),
                                     os.path.join(BUILD, "bin", "dialer"))
            point_skin_at(env, f"http://127.0.0.1:{ports['http']}")
            out = os.path.join(root, "demo")
            demo = subprocess.run(
                [os.path.join(SOURCE, "scripts", "demo"), "--build", BUILD, "--out", out,
                 "--web", f"http://127.0.0.1:{ports['http']}"],
                env=dict(os.environ, DIALER_HOME=env["DIALER_HOME"]), capture_output=True,
                text=True, timeout=150)
            assert demo.returncode == 0, demo.stdout + demo.stderr
            assert "the echo of the beeps" in demo.stdout, demo.stdout
            shots = sorted(n for n in os.listdir(out) if n.endswith(".png"))
            assert shots == [f"{step}.png" for step in STEPS], shots
            digests = set()
            for name in shots:
                path = os.path.join(out, name)
                width, height, spread = picture(path)
                assert width >= 300 and height >= 300, (name, width, height)
                assert spread > 0.05, f"{name} is nearly one colour ({spread})"
                with open(path, "rb") as file:
                    digests.add(hashlib.sha256(file.read()).hexdigest())
            assert len(digests) == len(shots), "two steps left the same picture"
    finally:
        testbed.stop()
    print(f"headless_demo: {len(STEPS)} steps with their screenshots")


if __name__ == "__main__":
    main()
