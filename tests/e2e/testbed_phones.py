"""The shared part of the tests that run `dialer-cli phone` against the testbed: one
testbed on ephemeral ports per test class, its control interface, the numbers it has
bound, and registered phones that play a tone and record what they hear."""

import json
import os
import random
import socket
import sys
import tempfile
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from phone_driver import Phone  # noqa: E402
from support import TestbedProcess, demo_config, wait_for  # noqa: E402
from tones import TONE_A, TONE_B, write_tone  # noqa: E402


# RTP ranges handed out by this process, so that no two phones of one test share a port.
_RTP_RANGES_GIVEN = set()


def free_rtp_range(length=10, tries=200):
    """An RTP range "LOW-HIGH" starting even, whose ports and the RTCP port after the last
    nothing holds now; chosen at random between other tests' fixed ranges and the ephemeral
    ports, since tests running at the same time must not find their media ports taken."""
    for _ in range(tries):
        low = random.randrange(27000, 32700 - length, 2)
        if any(abs(low - given) <= length + 1 for given in _RTP_RANGES_GIVEN):
            continue
        held = []
        try:
            for port in range(low, low + length + 2):
                probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                held.append(probe)
                probe.bind(("0.0.0.0", port))
        except OSError:
            continue
        finally:
            for probe in held:
                probe.close()
        _RTP_RANGES_GIVEN.add(low)
        return f"{low}-{low + length}"
    raise AssertionError("no free RTP port range")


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


class TonePhonesCase(TestbedPhonesCase):
    """Phones with the WAV-file audio backend: tone A or B on the microphone, the speaker
    recorded into a file of the class's temporary folder."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.TemporaryDirectory()
        cls.tone_a = os.path.join(cls.folder.name, "a.wav")
        cls.tone_b = os.path.join(cls.folder.name, "b.wav")
        write_tone(cls.tone_a, TONE_A)
        write_tone(cls.tone_b, TONE_B)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.folder.cleanup()

    def tone_phone(self, user, pin, did, tone, rtp, tag, *options):
        """A registered phone playing `tone`; gives the phone and the file of what it heard."""
        heard = os.path.join(self.folder.name, f"{tag}-{user}-heard.wav")
        phone = Phone("--proxy", self.proxy, "--user", user, "--pin", pin, "--rtp", rtp,
                      "--codec", "2", "--audio", f"file:{tone}:{heard}", *options,
                      name=f"{tag}-{user}")
        self.addCleanup(phone.close)
        phone.send(f"register {did}")
        wait_for(lambda: did in self.registered(), f"registration of {did}")
        return phone, heard
