"""Two `dialer-cli phone` processes with the WAV-file audio backend call each other
through the testbed's proxy: a tone on each microphone must reach the other speaker
(checked by frequency), keys sent as telephone-events must reach the far side, and a
hang-up from either side ends both. A call to the echo test number returns the caller's
own tone. Everything runs with STUN off and with STUN on against the testbed's server."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from tones import TONE_A, TONE_B, tone_heard  # noqa: E402
from testbed_phones import TonePhonesCase  # noqa: E402


class VoiceThroughTestbed(TonePhonesCase):
    def phone(self, user, pin, did, tone, rtp, stun, tag):
        return self.tone_phone(user, pin, did, tone, rtp, tag,
                               *(["--stun", self.stun] if stun else []))

    def test_two_phones_hear_each_other_and_exchange_keys(self):
        for stun, hanging_up in ((False, "caller"), (True, "callee")):
            tag = "stun" if stun else "plain"
            with self.subTest(stun=stun, hanging_up=hanging_up):
                a, heard_by_a = self.phone("1001", "2468", "2001", self.tone_a,
                                           "25000-25010", stun, tag)
                b, heard_by_b = self.phone("1002", "1357", "2002", self.tone_b,
                                           "25100-25110", stun, tag)
                a.send("call 2002")
                b.expect("event 3000")
                b.send("answer")
                b.expect("event 200")
                a.expect("event 200")
                a.send("wait 1500")
                a.send("dtmf 5")
                a.send("dtmf #")
                a.send("wait 1000")
                a.send("stats")
                b.send("wait 2800")
                b.send("stats")
                line = self.next_stats(b)
                self.assertTrue(line.startswith("stats events 5# "), line)
                self.assertNotEqual(self.next_stats(a), "stats none")
                ender, other = (a, b) if hanging_up == "caller" else (b, a)
                ender.send("hangup")
                ender.expect("event 1000")
                other.expect("event 1000")
                other.expect("event 2005")
                self.assertEqual(a.quit(), 0)
                self.assertEqual(b.quit(), 0)
                self.assertGreaterEqual(tone_heard(heard_by_b, TONE_A, TONE_B), 1.5,
                                        "the caller's tone at the callee")
                self.assertGreaterEqual(tone_heard(heard_by_a, TONE_B, TONE_A), 1.5,
                                        "the callee's tone at the caller")
                self.assertEqual(tone_heard(heard_by_b, TONE_B, TONE_A), 0,
                                 "the callee does not hear itself")

    def next_stats(self, phone):
        while True:
            line = phone.lines.get(timeout=10)
            self.assertIsNotNone(line, "the phone ended")
            phone.seen.append(line)
            if line.startswith("stats "):
                return line

    def test_the_echo_number_returns_the_callers_tone(self):
        for stun in (False, True):
            tag = "echo-stun" if stun else "echo"
            with self.subTest(stun=stun):
                a, heard_by_a = self.phone("1001", "2468", "2001", self.tone_a,
                                           "25200-25210", stun, tag)
                a.send("call 600")
                a.expect("event 200")
                a.send("wait 2500")
                a.send("hangup")
                a.expect("event 1000")
                self.assertEqual(a.quit(), 0)
                self.assertGreaterEqual(tone_heard(heard_by_a, TONE_A, TONE_B), 1.0)


if __name__ == "__main__":
    unittest.main()
