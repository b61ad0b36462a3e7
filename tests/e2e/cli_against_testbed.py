"""dialer-cli as a whole process against the testbed: the web client (login, a refused
login, balance and rate) and the NAT type test against the testbed's STUN server."""

import os
import subprocess
import sys
import tempfile
import unittest

from support import TestbedProcess, demo_config

DIALER_CLI = os.environ["DIALER_CLI"]


def tags(output: str) -> dict:
    found = {}
    for line in output.splitlines():
        if line.startswith("tag "):
            _, name, value = line.split(" ", 2)
            found[name] = value
    return found


class CliAgainstTestbed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.testbed = TestbedProcess(demo_config())
        ports = dict(item.split("=", 1) for item in cls.testbed.ready_line().split()[2:])
        cls.base = f"http://127.0.0.1:{ports['http']}/service"
        cls.stun_port = ports["stun"].split(",")[0]
        cls.data = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.testbed.close()
        cls.data.cleanup()

    def web(self, request, path, *arguments):
        result = subprocess.run(
            [DIALER_CLI, "web", request, "--url", f"{self.base}/{path}", *arguments],
            env={**os.environ, "XDG_DATA_HOME": self.data.name},
            capture_output=True, text=True, timeout=30)
        return result.returncode, tags(result.stdout)

    def test_login_provisions_the_account(self):
        code, answer = self.web("login", "xml", "--user", "1001", "--pin", "2468")
        self.assertEqual(code, 0)
        self.assertEqual(answer["ErrorID"], "0")
        self.assertEqual(answer["DIDS"], "2001")
        self.assertEqual(answer["TestNumber"], "600")
        self.assertEqual(answer["UserName"], "Alice Demo")
        self.assertFalse(os.listdir(os.path.join(self.data.name, "dialer")),
                         "the answer file is deleted after reading")

    def test_wrong_pin_is_refused_with_a_description(self):
        code, answer = self.web("login", "xml", "--user", "1001", "--pin", "9999")
        self.assertEqual(code, 0, "the transfer itself succeeds")
        self.assertNotEqual(answer["ErrorID"], "0")
        self.assertTrue(answer["Describtion"])

    def test_balance_and_rate(self):
        code, balance = self.web("balance", "balance", "--user", "1002", "--pin", "1357")
        self.assertEqual(code, 0)
        self.assertIn("2.50", balance["Balance"])
        code, rate = self.web("rate", "rate", "--user", "1001", "--pin", "2468",
                              "--number", "4420123456", "--trans-id", "7")
        self.assertEqual(code, 0)
        self.assertEqual(rate["TransID"], "7")
        self.assertTrue(float(rate["Rate"]) > 0)

    def test_nat_test_finds_the_open_internet(self):
        result = subprocess.run([DIALER_CLI, "nat-test", f"127.0.0.1:{self.stun_port}"],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^result 2 nat-type 0 mapped 127\.0\.0\.1:\d+ ")


if __name__ == "__main__":
    unittest.main()
