"""`dialer-cli phone` in VPN mode: every SIP and media datagram goes through the testbed's
relay, with the text header and with the byte header. Two phones hear each other, a call
to the echo number returns the caller's tone, and the testbed sees SIP and media only
from the relay's legs, never from the phones themselves."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from testbed_phones import TonePhonesCase, free_rtp_range  # noqa: E402
from tones import TONE_A, TONE_B, tone_heard  # noqa: E402

FORMS = {"0": "text", "1": "bytes"}


class VoiceThroughRelay(TonePhonesCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.relay = f"127.0.0.1:{cls.ports['relay']}"

    def phone(self, user, pin, did, tone, rtp, vpn_type, tag):
        return self.tone_phone(user, pin, did, tone, rtp, tag, "--vpn", self.relay,
                               "--vpn-type", vpn_type)

    def assert_only_relayed(self, vpn_type, media_legs_at_least):
        """SIP at the proxy and media at the echo came from the relay's legs only."""
        relay = self.control("relay")
        legs = {f"127.0.0.1:{leg['relay_port']}" for leg in relay["legs"]
                if leg["form"] == FORMS[vpn_type]}
        self.assertGreaterEqual(len(legs), media_legs_at_least, relay)
        self.assertGreater(relay["up"], 0)
        self.assertGreater(relay["down"], 0)
        sip_sources = {entry["source"] for entry in self.control("requests?channel=sip")}
        self.assertTrue(sip_sources, "the proxy heard nothing")
        self.assertLessEqual(sip_sources, legs, "SIP that went around the relay")
        every_leg = {f"127.0.0.1:{leg['relay_port']}" for leg in relay["legs"]}
        self.assertLessEqual(set(self.control("echo")["sources"]), every_leg,
                             "media that went around the relay")

    def test_two_phones_and_the_echo_through_the_relay_with_each_header(self):
        for vpn_type in ("0", "1"):
            tag = FORMS[vpn_type]
            with self.subTest(header=tag):
                self.control("clear", {})
                a, heard_by_a = self.phone("1001", "2468", "2001", self.tone_a,
                                           free_rtp_range(), vpn_type, tag)
                b, heard_by_b = self.phone("1002", "1357", "2002", self.tone_b,
                                           free_rtp_range(), vpn_type, tag)
                a.send("call 2002")
                b.expect("event 3000")
                b.send("answer")
                b.expect("event 200")
                a.expect("event 200")
                a.send("wait 2500")
                a.send("hangup")
                a.expect("event 1000")
                b.expect("event 2005")
                self.assertEqual(a.quit(), 0)
                self.assertEqual(b.quit(), 0)
                echo, heard_by_echo = self.phone("1001", "2468", "2001", self.tone_a,
                                                 free_rtp_range(), vpn_type,
                                                 f"{tag}-echo")
                echo.send("call 600")
                echo.expect("event 200")
                echo.send("wait 2500")
                echo.send("hangup")
                echo.expect("event 1000")
                self.assert_only_relayed(vpn_type, media_legs_at_least=4)
                self.assertEqual(echo.quit(), 0)
                self.assertGreaterEqual(tone_heard(heard_by_b, TONE_A, TONE_B), 1.5,
                                        "the caller's tone at the callee")
                self.assertGreaterEqual(tone_heard(heard_by_a, TONE_B, TONE_A), 1.5,
                                        "the callee's tone at the caller")
                self.assertGreaterEqual(tone_heard(heard_by_echo, TONE_A, TONE_B), 1.0,
                                        "the echo of the caller's own tone")

if __name__ == "__main__":
    unittest.main()
