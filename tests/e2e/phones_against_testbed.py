"""`dialer-cli phone` against the testbed's SIP side: registering the demo numbers with
STUN off and on, voice-mail notices, and a call that sipp places through the proxy to a
phone, answered and hung up by the caller."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))

from phone_driver import Phone  # noqa: E402
from support import ROOT, wait_for  # noqa: E402
from testbed_phones import TestbedPhonesCase  # noqa: E402

SIPP = os.environ.get("SIPP", "sipp")


class PhonesAgainstTestbed(TestbedPhonesCase):
    def phone(self, user, pin, rtp, *options):
        phone = Phone("--proxy", self.proxy, "--user", user, "--pin", pin, "--rtp", rtp,
                      "--codec", "1", *options, name=user)
        self.addCleanup(phone.close)
        return phone

    def test_registers_with_the_nat_type_and_unregisters_at_quit(self):
        for options, nat in (((), "5"), (("--stun", self.stun), "0")):
            with self.subTest(options=options):
                phone = self.phone("1001", "2468", "24200-24210", *options)
                phone.send("register 2001")
                wait_for(lambda: "2001" in self.registered(), "registration of 2001")
                entry = self.registered()["2001"]
                self.assertEqual(entry["auth_user"], "1001")
                self.assertEqual(entry["nat"], nat)
                # A registered, idle phone keeps the web, sound-file and G.723.1
                # libraries (and their dependency trees) out of its memory.
                with open(f"/proc/{phone.process.pid}/maps") as maps:
                    mapped = maps.read()
                for library in ("/libcurl", "/libsndfile", "/libavcodec"):
                    self.assertNotIn(library, mapped)
                self.assertEqual(phone.quit(), 0)
                self.assertNotIn("2001", self.registered())

    def test_voice_mail_and_content_notices_reach_the_phone(self):
        phone = self.phone("1002", "1357", "24300-24310")
        phone.send("register 2002")
        wait_for(lambda: "2002" in self.registered(), "registration of 2002")
        for waiting, event in ((True, "event 2003"), (False, "event 2004")):
            self.control("notify", {"user": "2002", "event": "message-summary",
                                    "waiting": waiting})
            phone.expect(event)
        self.control("notify", {"user": "2002", "event": "content-download",
                                "body": "ring=bells.mp3"})
        phone.expect("message 1076 1")
        self.assertEqual(phone.quit(), 0)

    def test_a_call_through_the_proxy_is_answered_and_ended_by_the_caller(self):
        phone = self.phone("1002", "1357", "24400-24410")
        phone.send("register 2002")
        wait_for(lambda: "2002" in self.registered(), "registration of 2002")
        sipp = subprocess.Popen(
            [SIPP, "-sf", os.path.join(ROOT, "tests", "testbed", "sipp", "call.xml"),
             "-s", "2002", "-key", "caller", "2001", "-au", "1001", "-ap", "2468",
             "-i", "127.0.0.1", "-m", "1", "-nostdin", "-timeout", "20", "-timeout_error",
             self.proxy],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            phone.expect("event 3000")
            phone.send("answer")
            phone.expect("event 200")
            phone.expect("event 1000")
            phone.expect("event 2005")
            self.assertEqual(sipp.wait(timeout=25), 0, sipp.stderr.read().decode())
        finally:
            if sipp.poll() is None:
                sipp.kill()
                sipp.wait()
            sipp.stderr.close()
        self.assertEqual(phone.quit(), 0)


if __name__ == "__main__":
    unittest.main()
