"""The registrar and proxy with sipp as the client: sipp's own digest authentication for
REGISTER and INVITE, a call to the echo test number, and a call routed between two sipp
instances. The testbed runs as `python3 -m testbed` with the demo accounts; sipp is the
program named by $SIPP (default: sipp on the path)."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import unittest
import urllib.request

from support import HOST, TestbedProcess, demo_config, free_udp_port
from testbed.services import parse_ready_line

SCENARIOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sipp")
SIPP = os.environ.get("SIPP") or shutil.which("sipp")
SIPP_SECONDS = 15  # sipp's own limit on a scenario; the test waits a little longer


class SippCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not SIPP:
            raise AssertionError("sipp is not installed (package sip-tester)")
        cls.testbed = TestbedProcess(demo_config())
        try:
            cls.ports = parse_ready_line(cls.testbed.ready_line())
        except BaseException:
            cls.testbed.close()
            raise
        cls.folder = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.testbed.process.send_signal(signal.SIGTERM)
        try:
            cls.testbed.wait()
        finally:
            cls.testbed.close()
            cls.folder.cleanup()

    def control(self, name: str):
        url = f"http://{HOST}:{self.ports['http']}/control/{name}"
        with urllib.request.urlopen(url, timeout=5) as answer:
            return json.loads(answer.read())

    def sipp(self, scenario: str, local_port: int, *arguments: str) -> subprocess.Popen:
        """Starts sipp on a scenario of tests/testbed/sipp for one call."""
        name = f"{scenario}-{local_port}"
        log = open(os.path.join(self.folder.name, f"{name}.out"), "wb")
        self.addCleanup(log.close)
        process = subprocess.Popen(
            [
                SIPP, "-sf", os.path.join(SCENARIOS, f"{scenario}.xml"),
                "-i", HOST, "-p", str(local_port),
                "-mp", str(free_udp_port()), "-cp", str(free_udp_port()),
                "-m", "1", "-nostdin", "-timeout", f"{SIPP_SECONDS}s", "-timeout_error",
                "-trace_err", "-error_file", os.path.join(self.folder.name, f"{name}.errors"),
                *arguments,
                f"{HOST}:{self.ports['sip']}",
            ],
            cwd=self.folder.name,
            stdin=subprocess.DEVNULL,
            stdout=log,
            stderr=subprocess.STDOUT,
        )
        self.addCleanup(self._end, process)
        return process

    @staticmethod
    def _end(process: subprocess.Popen) -> None:
        if process.poll() is None:
            process.kill()
            process.wait(timeout=10)

    def assert_succeeds(self, process: subprocess.Popen, what: str) -> None:
        code = process.wait(timeout=SIPP_SECONDS + 10)
        if code != 0:
            errors = ""
            error_file = next((a for a in process.args if a.endswith(".errors")), "")
            if os.path.exists(error_file):
                with open(error_file, encoding="utf-8", errors="replace") as file:
                    errors = file.read()[-3000:]
            self.fail(f"sipp {what} exited with {code}\n{errors}")

    def register(self, number: str, user: str, pin: str, local_port: int) -> None:
        process = self.sipp("register", local_port, "-s", number, "-au", user, "-ap", pin)
        self.assert_succeeds(process, f"register {number}")


class Sipp(SippCase):
    def test_register_with_digest_binds_the_sipp_port(self):
        port = free_udp_port()
        self.register("2001", "1001", "2468", port)
        binding = next(b for b in self.control("registrations") if b["user"] == "2001")
        self.assertEqual((binding["address"], binding["granted"]), ([HOST, port], 300))

    def test_wrong_pin_ends_the_registration_with_403(self):
        port = free_udp_port()
        process = self.sipp("register", port, "-s", "2001", "-au", "1001", "-ap", "9999")
        self.assertNotEqual(process.wait(timeout=SIPP_SECONDS + 10), 0)
        errors = os.path.join(self.folder.name, f"register-{port}.errors")
        with open(errors, encoding="utf-8") as file:
            self.assertIn("SIP/2.0 403 Forbidden", file.read())

    def test_call_to_the_echo_number_with_proxy_authentication(self):
        caller = self.sipp("call", free_udp_port(), "-s", "600", "-key", "caller", "2001",
                           "-au", "1001", "-ap", "2468")
        self.assert_succeeds(caller, "call to 600")
        call = [c for c in self.control("calls") if c["number"] == "600"][-1]
        self.assertEqual(
            (call["kind"], call["state"], call["caller_user"]), ("echo", "ended", "2001")
        )

    def test_call_routed_between_two_sipp_instances(self):
        callee_port = free_udp_port()
        self.register("2002", "1002", "1357", callee_port)
        callee = self.sipp("answer", callee_port)
        caller = self.sipp("call", free_udp_port(), "-s", "2002", "-key", "caller", "2001",
                           "-au", "1001", "-ap", "2468")
        self.assert_succeeds(caller, "call to 2002")
        self.assert_succeeds(callee, "answer at 2002")
        call = [c for c in self.control("calls") if c["number"] == "2002"][-1]
        self.assertEqual((call["kind"], call["state"]), ("routed", "ended"))
        self.assertEqual(call["callee"], f"{HOST}:{callee_port}")


if __name__ == "__main__":
    unittest.main()
