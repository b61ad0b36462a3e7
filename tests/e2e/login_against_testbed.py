"""The dialer as a whole program, offscreen, with the login remembered and XmlLogin on:
it logs in through the testbed's web service, applies the answer, registers the
provisioned number with the testbed's SIP proxy and removes the answer file."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

from dialer_environment import dialer_environment, point_skin_at
from support import Testbed, cipher, demo_config, free_udp_port, parse_config, wait_for

DIALER = sys.argv[1]


def control(ports, name):
    with urllib.request.urlopen(f"http://127.0.0.1:{ports['http']}/control/{name}",
                                timeout=5) as answer:
        return json.loads(answer.read())


def prepare(root, ports):
    """The program folder with a skin package that points at the testbed, and the
    registry."""
    env = dialer_environment(root, DIALER)
    env["DIALER_AUDIO"] = "null"
    point_skin_at(env, f"http://127.0.0.1:{ports['http']}")
    registry = os.path.join(env["XDG_CONFIG_HOME"], "dialer", "registry")
    os.makedirs(os.path.dirname(registry))
    rtp = free_udp_port() & ~1
    lines = ["dialer-registry 1", "[Software\\VOIP\\VOIP]", "dword SIPProxy 0",
             f"dword SIPProxyPort {ports['sip']}", f"dword LocalPort {free_udp_port()}",
             f"dword RTPPortLow {rtp}", f"dword RTPPortHigh {rtp + 20}", "dword Bandwidth 2",
             "dword MD 4957", "dword ChkBox 1", f"sz UID {cipher.encrypt('1001:2468')}",
             "sz XmlLogin 1"]
    with open(registry, "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    return env


def main():
    testbed = Testbed(parse_config(demo_config()))
    ports = testbed.start()
    root = tempfile.mkdtemp()
    dialer = None
    try:
        env = prepare(root, ports)
        dialer = subprocess.Popen([DIALER], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)
        bound = wait_for(lambda: [b for b in control(ports, "registrations")
                                  if b.get("user") == "2001"] or dialer.poll() is not None,
                         "the provisioned number 2001 to register", timeout=30)
        assert dialer.poll() is None, "the dialer ended early"
        assert bound, bound
        logins = control(ports, "requests?channel=web&kind=login")
        assert len(logins) == 1 and logins[0]["user"] == "1001", logins
        answer = os.path.join(env["XDG_DATA_HOME"], "dialer", "login.xml")
        wait_for(lambda: not os.path.exists(answer), "the login answer to be removed")
        print("login_against_testbed: web login, provisioning and registration of 2001")
    finally:
        if dialer is not None:
            dialer.terminate()
            try:
                _, errors = dialer.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                dialer.kill()
                _, errors = dialer.communicate()
            if errors:
                print(errors, file=sys.stderr)
        testbed.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
