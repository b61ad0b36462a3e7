"""The shared part of the tests that run `dialer-cli phone` against the testbed: one
testbed on ephemeral ports per test class, its control interface, and the numbers it
has bound."""

import json
import os
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from support import TestbedProcess, demo_config  # noqa: E402


class TestbedPhonesCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.testbed = TestbedProcess(demo_config())
        cls.ports = dict(item.split("=", 1) for item in cls.testbed.ready_line().split()[2:])
        cls.proxy = f"127.0.0.1:{cls.ports['sip']}"
        cls.stun = f"127.0.0.1:{cls.ports['stun'].split(',')[0]}"

    @classmethod
    def tearDownClass(cls):
        cls.testbed.close()

    def control(self, name, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.ports['http']}/control/{name}", data=data,
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as answer:
            return json.loads(answer.read())

    def registered(self):
        """The bound numbers, each with what the testbed knows of its registration."""
        return {entry["user"]: entry for entry in self.control("registrations")}
