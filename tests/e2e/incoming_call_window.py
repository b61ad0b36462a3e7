"""An incoming call from `dialer-cli phone` through the testbed reaches the whole dialer
(window_phone: logged in through the testbed's web service, offscreen, WAV-file audio):
the incoming call window shows the caller, is answered with Enter, and the voice goes
both ways, checked by frequency.
Usage: incoming_call_window.py <window_phone> <built dialer program>"""

import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))

from dialer_environment import dialer_environment, point_skin_at  # noqa: E402
from phone_driver import Phone  # noqa: E402
from support import cipher, wait_for  # noqa: E402
from testbed_phones import TestbedPhonesCase  # noqa: E402
from tones import TONE_A, TONE_B, tone_heard, write_tone  # noqa: E402

WINDOW_PHONE = sys.argv[1]
DIALER = sys.argv[2]  # the built dialer, beside the skins its environment copies


def free_udp_port(pair=False):
    """A port free now (and its neighbour, for RTP and RTCP), chosen by the system."""
    for _ in range(50):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        if not pair:
            return port
        if port % 2 == 0 and port < 65000:
            try:
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
                    other.bind(("127.0.0.1", port + 1))
                return port
            except OSError:
                continue
    raise AssertionError("no free port")


class IncomingCallWindow(TestbedPhonesCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def start_window_phone(self, tone, heard):
        env = dialer_environment(self.folder.name, DIALER)
        env.update(DIALER_AUDIO="file", DIALER_AUDIO_IN=tone, DIALER_AUDIO_OUT=heard)
        point_skin_at(env, f"http://127.0.0.1:{self.ports['http']}")
        registry = os.path.join(env["XDG_CONFIG_HOME"], "dialer", "registry")
        os.makedirs(os.path.dirname(registry))
        rtp = free_udp_port(pair=True)
        lines = ["dialer-registry 1", "[Software\\VOIP\\VOIP]", "dword SIPProxy 0",
                 f"dword SIPProxyPort {self.ports['sip']}", f"dword LocalPort {free_udp_port()}",
                 f"dword RTPPortLow {rtp}", f"dword RTPPortHigh {rtp + 10}",
                 "dword Bandwidth 2", "dword MD 4957", "dword ChkBox 1",
                 f"sz UID {cipher.encrypt('1002:1357')}", "sz XmlLogin 1", "sz AudioDevice WAV%20file"]
        with open(registry, "w", encoding="utf-8") as file:
            file.write("\n".join(lines) + "\n")
        process = subprocess.Popen(
            [WINDOW_PHONE], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l.rstrip("\n")) for l in process.stdout],
                         daemon=True).start()
        errors = []
        threading.Thread(target=lambda: errors.extend(process.stderr), daemon=True).start()

        def stop():
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=10)
        self.addCleanup(stop)
        return process, lines, errors

    def test_the_window_shows_the_caller_answers_and_carries_voice_both_ways(self):
        tone_a = os.path.join(self.folder.name, "a.wav")
        tone_b = os.path.join(self.folder.name, "b.wav")
        write_tone(tone_a, TONE_A)
        write_tone(tone_b, TONE_B)
        heard_by_window = os.path.join(self.folder.name, "window-heard.wav")
        heard_by_phone = os.path.join(self.folder.name, "phone-heard.wav")

        process, lines, errors = self.start_window_phone(tone_b, heard_by_window)
        wait_for(lambda: "2002" in self.registered(), "registration of the window's number",
                 timeout=20)
        phone = Phone("--proxy", self.proxy, "--user", "1001", "--pin", "2468",
                      "--rtp", "25400-25410", "--codec", "2",
                      "--audio", f"file:{tone_a}:{heard_by_phone}", name="caller")
        self.addCleanup(phone.close)
        phone.send("register 2001")
        wait_for(lambda: "2001" in self.registered(), "registration of 2001")
        phone.send("call 2002")

        shown = lines.get(timeout=20)
        self.assertTrue(shown.startswith("incoming "), (shown, errors))
        self.assertIn("ANI=2001", shown)
        self.assertIn("DID=2002", shown)
        self.assertEqual(lines.get(timeout=10), "answered")
        phone.expect("event 200")
        phone.send("wait 3000")
        phone.send("hangup")
        phone.expect("event 1000")
        self.assertEqual(phone.quit(), 0)
        wait_for(lambda: os.path.exists(heard_by_window) and tone_heard(
            heard_by_window, TONE_A, TONE_B) >= 1.5, "the caller's tone at the window",
            timeout=15)
        self.assertGreaterEqual(tone_heard(heard_by_phone, TONE_B, TONE_A), 1.5,
                                "the window's microphone at the caller")
        self.assertIsNone(process.poll(), "the dialer keeps running")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
