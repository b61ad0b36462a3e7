"""The registrar and proxy against the texts the dialer sends: its REGISTER and INVITE
templates filled in (two spaces in the Via, a space after the blank line, a Contact that
names the proxy's port, quoted algorithm), its ACKs of 401 and 407, and two raw peers
calling each other through the proxy."""

import hashlib
import socket
import time
import unittest

from support import HOST, WAIT, FakeClock, SipPeer, TestbedCase, wait_for
from testbed.sip_message import SipMessage, first_via, parse_auth_params, tag_of

SUMMARY = "application/simple-message-summary"


def md5(text: str) -> str:
    return hashlib.md5(text.encode()).hexdigest()


def digest(challenge: str, user: str, password: str, method: str, uri: str) -> str:
    """A credential header value written the way the dialer writes it."""
    params = parse_auth_params(challenge)
    ha1 = md5(f"{user}:{params['realm']}:{password}")
    response = md5(f"{ha1}:{params['nonce']}:{md5(f'{method}:{uri}')}")
    return (
        f'Digest username="{user}", realm="{params["realm"]}", algorithm="MD5", uri="{uri}", '
        f'nonce="{params["nonce"]}", response="{response}"'
    )


def dialer_register(peer, number, call_id, cseq, expiry, authorization=None) -> str:
    lines = [
        f"REGISTER sip:{HOST} SIP/2.0",
        f"Via: SIP/2.0/UDP  {HOST}:{peer.port} ",
        f"From: <sip:{number}@{HOST}:{peer.port}>",
        f"To: <sip:{number}@{HOST}:{peer.proxy[1]}>",
        f"Call-ID: {call_id}@{HOST}",
        f"CSeq: {cseq} REGISTER",
    ]
    if authorization:
        lines.append(f"Authorization: {authorization}")
    if expiry:
        lines.append(
            f"Contact: <sip:{number}@127.0.0.9:{peer.proxy[1]};user=phone;transport=udp>"
            f";action=proxy;expires={expiry};nat=5;deviceid=1"
        )
    else:
        lines.append("Contact: *")
    lines += ["User-Agent: dialer", "Content-Length: 0", "", " "]
    return "\r\n".join(lines)


def dialer_sdp(rtp_port: int) -> str:
    return (
        "v=0\r\no=dialer 0 0 IN IP4 127.0.0.1\r\ns=SIP Call\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        f"m=audio {rtp_port} RTP/AVP 18 4 0 8 101\r\na=rtpmap:4 G723/8000\r\n"
        "a=rtpmap:0 PCMU/8000\r\na=rtpmap:18 G729/8000/1\r\n"
        "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:60\r\n"
    )


def dialer_invite(peer, caller, number, call_id, rtp_port, authorization=None, body=None) -> str:
    proxy_port = peer.proxy[1]
    body = dialer_sdp(rtp_port) if body is None else body
    branch = f"z9hG4bK-{call_id}" if authorization else f"z9hG4bK{call_id}"
    lines = [
        f"INVITE sip:{number}@{HOST}:{proxy_port};user=phone SIP/2.0",
        f"Via: SIP/2.0/UDP  {HOST}:{peer.port};branch={branch}",
        f"From: <sip:{caller}@{HOST}:{proxy_port}>;tag={call_id}",
        f"To: <sip:{number}@{HOST}:{proxy_port};user=phone>",
        f"Call-ID: {call_id}@{HOST}",
        f"CSeq: {102 if authorization else 101} INVITE",
        "Max-Forwards: 70",
        f"Contact: <sip:{caller}@{HOST}:{peer.port}>",
        "User-Agent: dialer",
        "DeviceID: 1",
    ]
    if authorization:
        lines.append(f"Proxy-Authorization: {authorization}")
    lines += ["Content-Type: application/sdp", f"Content-Length: {len(body)}", "", body + " "]
    return "\r\n".join(lines)


def copied(message: SipMessage, start_line: str, to: str, cseq: str, body: str = "") -> str:
    """A message built the dialer's way: every Via, From, Call-ID of another copied."""
    lines = [start_line]
    lines += [f"Via: {via}" for via in message.header_values("Via")]
    lines += [f"To: {to}", f"From: {message.header('From')}", f"Call-ID: {message.call_id}"]
    lines.append(f"CSeq: {cseq}")
    if body:
        lines.append("Content-Type: application/sdp")
    lines += [f"Content-Length: {len(body)}", "", body]
    return "\r\n".join(lines)


def ack_from(message: SipMessage, peer, number: str, cseq: int) -> str:
    """The dialer's ACK of a response (or built from its INVITE), CSeq method ACK."""
    start = f"ACK sip:{number}@{HOST}:{peer.proxy[1]} SIP/2.0"
    return copied(message, start, message.header("To"), f"{cseq} ACK")


def simple_request(method, peer, number, call_id, cseq, to_tag="", from_tag="caller") -> str:
    to_tag = f";tag={to_tag}" if to_tag else ""
    return (
        f"{method} sip:{number}@{HOST}:{peer.proxy[1]} SIP/2.0\r\n"
        f"Via: SIP/2.0/UDP {HOST}:{peer.port};branch=z9hG4bK{method}{cseq}\r\n"
        f"From: <sip:x@{HOST}>;tag={from_tag}\r\nTo: <sip:{number}@{HOST}>{to_tag}\r\n"
        f"Call-ID: {call_id}\r\nCSeq: {cseq} {method}\r\nContent-Length: 0\r\n\r\n"
    )


def response_to(request: SipMessage, status: str, to_tag: str = "", body: str = "") -> str:
    """A response as the dialer builds it: every Via of the request copied."""
    to = request.header("To")
    if to_tag and not tag_of(to):
        to += f";tag={to_tag}"
    return copied(request, f"SIP/2.0 {status}", to, request.header("CSeq"), body)


class SipCase(TestbedCase):
    def register(self, peer, number, user, pin, expiry=300, call_id=None):
        """Registers like the dialer: REGISTER, 401, ACK of the 401, REGISTER with
        credentials. Returns the final response."""
        call_id = call_id or md5(f"{number}{peer.port}{time.monotonic_ns()}")
        peer.send(dialer_register(peer, number, call_id, 1, expiry))
        challenge = peer.expect(401)
        peer.send(ack_from(challenge, peer, number, 1))
        offered = challenge.header("WWW-Authenticate")
        credentials = digest(offered, user, pin, "REGISTER", f"sip:{HOST}")
        peer.send(dialer_register(peer, number, call_id, 2, expiry, credentials))
        return peer.receive()[0]

    def invite(self, peer, caller, number, user="1001", pin="2468", rtp_port=40000, body=None):
        """Places a call like the dialer up to the authenticated INVITE; returns its
        Call-ID and the first response to it."""
        call_id = md5(f"{number}{peer.port}{time.monotonic_ns()}")
        peer.send(dialer_invite(peer, caller, number, call_id, rtp_port, body=body))
        challenge = peer.expect(407)
        first = SipMessage.parse(dialer_invite(peer, caller, number, call_id, rtp_port).encode())
        peer.send(ack_from(first, peer, number, 101))
        uri = f"sip:{number}@{HOST}:{peer.proxy[1]};user=phone"
        credentials = digest(challenge.header("Proxy-Authenticate"), user, pin, "INVITE", uri)
        peer.send(dialer_invite(peer, caller, number, call_id, rtp_port, credentials, body))
        return f"{call_id}@{HOST}", peer.receive()[0]


class Registration(SipCase):
    def test_register_is_challenged_then_bound_to_the_source_address(self):
        peer = self.peer()
        call_id = md5("first")
        peer.send(dialer_register(peer, "2001", call_id, 1, 300))
        challenge = peer.expect(401)
        offered = challenge.header("WWW-Authenticate")
        self.assertRegex(
            offered, r'^Digest realm="testbed.local", nonce="[0-9a-f]+", algorithm=MD5$'
        )
        peer.send(ack_from(challenge, peer, "2001", 1))
        peer.expect_silence_then_options()  # the ACK of the 401 gets no answer

        credentials = digest(offered, "1001", "2468", "REGISTER", f"sip:{HOST}")
        peer.send(dialer_register(peer, "2001", call_id, 2, 300, credentials))
        granted = peer.expect(200)
        self.assertEqual(granted.header("Expires"), "300")
        self.assertIn(";expires=300", granted.header("Contact"))
        self.assertEqual(granted.cseq, (2, "REGISTER"))
        [binding] = self.control("registrations")
        self.assertEqual(binding["user"], "2001")
        self.assertEqual(binding["address"], [HOST, peer.port])  # not the Contact's address
        self.assertEqual((binding["auth_user"], binding["nat"]), ("1001", "5"))

    def test_contact_star_without_expires_removes_the_binding(self):
        peer = self.peer()
        self.assertEqual(self.register(peer, "2002", "123456", "1357").status, 200)
        self.assertEqual(len(self.control("registrations")), 1)
        self.assertEqual(self.register(peer, "2002", "123456", "1357", expiry=0).status, 200)
        self.assertEqual(self.control("registrations"), [])

    def test_wrong_credentials_and_foreign_numbers_are_forbidden(self):
        cases = [
            ("wrong PIN", "2001", "1001", "9999"),
            ("unknown user", "2001", "7777", "2468"),
            ("number of another account", "2002", "1001", "2468"),
        ]
        for name, number, user, pin in cases:
            with self.subTest(name):
                # 403, not a new challenge: the dialer answers every 401 again, forever.
                self.assertEqual(self.register(self.peer(), number, user, pin).status, 403)
        self.assertEqual(self.control("registrations"), [])

    def test_expiry_asked_is_cut_to_the_maximum(self):
        granted = self.register(self.peer(), "2012", "12-34-56", "1357", expiry=3600)
        self.assertEqual((granted.status, granted.header("Expires")), (200, "300"))


class Malformed(SipCase):
    def test_unreadable_datagrams_are_recorded_and_the_service_goes_on(self):
        peer = self.peer()
        register = dialer_register(peer, "2001", "junk", 1, 300)
        invite = dialer_invite(peer, "2001", "600", "odd", 4000)
        sip_uri = f"INVITE sip:600@{HOST}:{peer.proxy[1]};user=phone"
        tel_invite = invite.replace(sip_uri, "INVITE tel:600")
        no_media = dialer_invite(peer, "2001", "600", "odd2", 4000, body="v=0\r\n")
        datagrams = [
            bytes(range(256)),
            b"\r\n\r\n",  # a keep-alive: not even recorded
            b"INVITE sip:600@127.0.0.1 SIP/2.0\r\n\r\n",  # no Call-ID, no CSeq
            b"HELLO there\r\nCall-ID: x\r\nCSeq: 1 HELLO\r\n\r\n",
            b"SIP/2.0 2000 OK\r\nCall-ID: x\r\nCSeq: 1 INVITE\r\n\r\n",
            register.replace("CSeq: 1 REGISTER", "CSeq: one REGISTER").encode(),
            register.replace("Content-Length: 0", "Content-Length: many").encode(),
            register.replace("User-Agent: dialer", "no colon here").encode(),
        ]
        for datagram in datagrams:
            peer.send(datagram)
        peer.expect_silence_then_options()
        errors = [e for e in self.control("requests?channel=sip") if "error" in e]
        self.assertEqual(len(errors), len(datagrams) - 1)

        odd_requests = [
            ("request-URI not SIP", tel_invite, 400),
            ("expires not a number", register.replace("expires=300", "expires=soon"), 200),
            ("offer without a media line", no_media, 488),
        ]
        for name, text, status in odd_requests:
            with self.subTest(name):
                self.assertEqual(self.after_challenge(peer, text, "1001", "2468").status, status)
        self.assertEqual(self.control("registrations")[0]["granted"], 300)
        peer.expect_silence_then_options()

    def after_challenge(self, peer, text, user, pin):
        """Sends a request, answers its challenge, returns the response to the second."""
        peer.send(text)
        challenge = peer.expect(401, 407)
        proxy = challenge.status == 407
        offered = challenge.header("Proxy-Authenticate" if proxy else "WWW-Authenticate")
        method, uri = text.split()[:2]
        header = "Proxy-Authorization" if proxy else "Authorization"
        credentials = f"{header}: {digest(offered, user, pin, method, uri)}\r\n"
        peer.send(text.replace("Content-Length", credentials + "Content-Length", 1))
        return peer.receive()[0]


class Expiry(SipCase):
    clock = FakeClock()

    def test_binding_ends_when_its_expiry_has_passed(self):
        peer = self.peer()
        self.assertEqual(self.register(peer, "2001", "1001", "2468", expiry=120).status, 200)
        self.clock.advance(119)
        self.assertEqual(len(self.control("registrations")), 1)
        self.clock.advance(2)
        self.assertEqual(self.control("registrations"), [])
        _, answer = self.invite(self.peer(), "2002", "2001", "123456", "1357")
        self.assertEqual(answer.status, 480)


class EchoNumber(SipCase):
    def test_echo_answers_in_the_offered_codec_and_returns_every_rtp_packet(self):
        peer = self.peer()
        rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(rtp.close)
        rtp.bind((HOST, 0))
        rtp.settimeout(WAIT)
        call_id, trying = self.invite(peer, "2001", "600", rtp_port=rtp.getsockname()[1])
        self.assertEqual(trying.status, 100)
        ringing = peer.expect(180)
        answer = peer.expect(200)
        self.assertEqual(tag_of(ringing.header("To")), tag_of(answer.header("To")))
        self.assertEqual(answer.header("Content-Type"), "application/sdp")
        sdp = answer.body.decode()
        self.assertIn("c=IN IP4 127.0.0.1\r\n", sdp)
        self.assertRegex(sdp, r"m=audio (\d+) RTP/AVP 18 101\r\n")
        self.assertIn("a=rtpmap:18 G729/8000/1\r\n", sdp)
        self.assertIn("a=ptime:60\r\n", sdp)

        echo_port = int(sdp.split("m=audio ")[1].split()[0])
        packets = [bytes([0x80, 0x12, 0, n]) + bytes(8) + bytes(range(n, n + 20)) for n in range(3)]
        for packet in packets:
            rtp.sendto(packet, (HOST, echo_port))
            self.assertEqual(rtp.recvfrom(2048), (packet, (HOST, echo_port)))
        rtp.sendto(b"rtcp", (HOST, echo_port + 1))
        self.assertEqual(rtp.recvfrom(2048), (b"rtcp", (HOST, echo_port + 1)))
        self.assertEqual(self.control("echo")["echoed"], 4)

        peer.send(ack_from(answer, peer, "600", 102))
        echo_tag = tag_of(answer.header("To"))
        peer.send(simple_request("BYE", peer, "600", call_id, 103, echo_tag, call_id))
        bye_answer = peer.expect(200)
        self.assertEqual(bye_answer.cseq, (103, "BYE"))
        [call] = self.control("calls")
        self.assertEqual(
            (call["kind"], call["state"], call["caller_user"]), ("echo", "ended", "2001")
        )

    def test_refused_calls(self):
        self.control("account", {"user_id": "123456", "faults": {"busy": True}})
        cases = [
            ("unknown number", "999", None, 404),
            ("number not registered", "2001", None, 480),
            ("number marked busy", "2002", None, 486),
            ("echo without an offer", "600", "", 488),
        ]
        for name, number, body, status in cases:
            with self.subTest(name):
                peer = self.peer()
                call_id, answer = self.invite(peer, "2001", number, body=body)
                self.assertEqual(answer.status, status)
                self.assertTrue(tag_of(answer.header("To")))
                peer.send(ack_from(answer, peer, number, 102))
                peer.expect_silence_then_options()  # the ACK of a refusal ends at the proxy

    def test_wrong_credentials_on_invite_are_forbidden(self):
        _, answer = self.invite(self.peer(), "2001", "600", pin="0000")
        self.assertEqual(answer.status, 403)


class EchoTimers(SipCase):
    clock = FakeClock()
    config_changes = {"echo": {"number": "600", "answer_delay": 2}}

    def test_ringing_echo_call_can_be_cancelled(self):
        peer = self.peer()
        call_id, trying = self.invite(peer, "2001", "600")
        ringing = peer.expect(180)
        peer.send(simple_request("CANCEL", peer, "600", call_id, 102, from_tag=call_id))
        self.assertEqual(peer.expect(200).cseq, (102, "CANCEL"))
        terminated = peer.expect(487)
        self.assertEqual(tag_of(terminated.header("To")), tag_of(ringing.header("To")))
        peer.send(ack_from(terminated, peer, "600", 102))
        self.clock.advance(2)
        self.testbed.sip.wake()
        peer.expect_silence_then_options()  # no 200 after the CANCEL
        self.assertEqual(self.control("calls")[-1]["state"], "cancelled")

    def test_answer_comes_after_the_delay_and_is_repeated_until_acknowledged(self):
        peer = self.peer()
        self.invite(peer, "2001", "600")
        peer.expect(180)
        self.clock.advance(2)
        self.testbed.sip.wake()
        answer = peer.expect(200)
        self.clock.advance(0.5)
        self.testbed.sip.wake()
        self.assertEqual(peer.expect(200).to_bytes(), answer.to_bytes())
        peer.send(ack_from(answer, peer, "600", 102))
        wait_for(lambda: self.control("requests?method=ACK&channel=sip"), "the ACK")
        self.clock.advance(10)
        self.testbed.sip.wake()
        peer.expect_silence_then_options()


class RoutedCall(SipCase):
    def connect(self):
        """Alice (2001) calls Bob (2002) until Bob has the INVITE; returns both peers,
        the INVITE as Bob got it and the Call-ID."""
        alice, bob = self.peer(), self.peer()
        self.assertEqual(self.register(bob, "2002", "12-34-56", "1357").status, 200)
        call_id, trying = self.invite(alice, "2001", "2002")
        self.assertEqual(trying.status, 100)
        invite = bob.expect(method="INVITE")
        return alice, bob, invite, call_id

    def test_answered_call_is_relayed_both_ways_and_ended_by_the_callee(self):
        alice, bob, invite, call_id = self.connect()
        self.assertEqual(invite.call_id, call_id)
        via, params = first_via(invite)
        self.assertEqual(via, f"{HOST}:{self.ports['sip']}")
        self.assertTrue(params["branch"].startswith("z9hG4bK"))
        self.assertEqual(len(invite.header_values("Via")), 2)
        self.assertIsNone(invite.header("Proxy-Authorization"))
        self.assertEqual(invite.header("Max-Forwards"), "69")
        self.assertIn("m=audio 40000 RTP/AVP 18 4 0 8 101", invite.body.decode())

        bob.send(response_to(invite, "100 Trying"))
        bob.send(response_to(invite, "180 Ringing", "bobtag"))
        ringing = alice.expect(180)  # the callee's 100 stays at the proxy
        alice_via = f"SIP/2.0/UDP  {HOST}:{alice.port};branch=z9hG4bK-{call_id.split('@')[0]}"
        self.assertEqual(ringing.header_values("Via"), [alice_via])
        bob.send(response_to(invite, "200 OK", "bobtag", dialer_sdp(41000)))
        answer = alice.expect(200)
        self.assertIn("m=audio 41000", answer.body.decode())
        self.assertEqual(len(answer.header_values("Via")), 1)

        alice.send(ack_from(answer, alice, "2002", 102))
        self.assertEqual(bob.expect(method="ACK").cseq, (102, "ACK"))
        self.assertEqual(self.control("calls")[0]["state"], "answered")

        alice_tag = tag_of(invite.header("From"))
        bob.send(simple_request("BYE", bob, "2001", call_id, 1, alice_tag, "bobtag"))
        bye = alice.expect(method="BYE")
        alice.send(response_to(bye, "200 OK"))
        self.assertEqual(bob.expect(200).cseq, (1, "BYE"))
        [call] = self.control("calls")
        self.assertEqual(
            (call["kind"], call["state"], call["callee"]), ("routed", "ended", f"{HOST}:{bob.port}")
        )

    def test_cancel_reaches_the_callee_and_its_answers_come_back(self):
        alice, bob, invite, call_id = self.connect()
        bob.send(response_to(invite, "180 Ringing", "bobtag"))
        alice.expect(180)
        alice.send(simple_request("CANCEL", alice, "2002", call_id, 102, from_tag=call_id))
        cancel = bob.expect(method="CANCEL")
        bob.send(response_to(cancel, "200 OK"))
        bob.send(response_to(invite, "487 Request Terminated", "bobtag"))
        self.assertEqual(alice.expect(200).cseq, (102, "CANCEL"))
        terminated = alice.expect(487)
        alice.send(ack_from(terminated, alice, "2002", 102))
        self.assertEqual(bob.expect(method="ACK").cseq, (102, "ACK"))
        [call] = self.control("calls")
        self.assertEqual((call["state"], call["status"]), ("cancelled", 487))


class Notify(SipCase):
    clock = FakeClock()
    def test_notify_goes_to_the_binding_and_its_answer_is_recorded(self):
        peer = self.peer()
        self.assertEqual(self.register(peer, "2001", "1001", "2468").status, 200)
        cases = [
            ({"event": "message-summary", "waiting": True}, "yes", SUMMARY),
            ({"event": "message-summary", "waiting": False}, "no", SUMMARY),
            ({"event": "content-download", "body": "ring-17"}, "ring-17", "text/plain"),
        ]
        for request, word, content_type in cases:
            with self.subTest(request=request):
                sent = self.control("notify", dict(request, user="2001"))
                notify, source = peer.receive()
                while notify.call_id != sent["call_id"]:  # a repeat of the one before
                    notify, source = peer.receive()
                self.assertEqual(source, (HOST, self.ports["sip"]))
                self.assertEqual(notify.method, "NOTIFY")
                self.assertTrue(notify.uri.startswith("sip:2001@"))
                self.assertEqual(notify.header("Event"), request["event"])
                self.assertEqual(notify.header("Content-Type"), content_type)
                body = notify.body.decode().lower()
                self.assertIn(word, body)
                if word == "no":
                    self.assertNotIn("yes", body)
                peer.send(response_to(notify, "200 OK"))
                wait_for(
                    lambda: any(
                        n["call_id"] == sent["call_id"] and n["status"] == 200
                        for n in self.control("notifications")
                    ),
                    "the NOTIFY's answer",
                )

    def test_unanswered_notify_is_sent_again_until_answered(self):
        peer = self.peer()
        self.register(peer, "2001", "1001", "2468")
        sent = self.control("notify", {"user": "2001", "event": "message-summary", "waiting": True})
        first, _ = peer.receive()
        self.clock.advance(0.5)
        self.testbed.sip.wake()
        again, _ = peer.receive()
        self.assertEqual((again.call_id, again.cseq), (sent["call_id"], first.cseq))
        peer.send(response_to(again, "200 OK"))
        wait_for(lambda: self.control("notifications")[-1]["status"] == 200, "the answer")
        self.clock.advance(30)
        self.testbed.sip.wake()
        peer.expect_silence_then_options()
        self.assertEqual(self.control("notifications")[-1]["sends"], 2)

    def test_notify_to_an_unregistered_number_is_refused(self):
        with self.assertRaisesRegex(AssertionError, "409"):
            self.control("notify", {"user": "2001", "event": "message-summary", "waiting": True})


class Faults(SipCase):
    def test_a_share_of_incoming_datagrams_is_dropped(self):
        self.control("faults", {"sip": {"drop": 0.5, "direction": "in", "seed": 3}})
        peer = self.peer()
        for n in range(20):
            peer.send(simple_request("OPTIONS", peer, "600", f"probe-{n}", 1))
        entries = wait_for(
            lambda: (lambda e: e if len(e) == 20 else None)(self.control("requests?channel=sip")),
            "twenty datagrams in the record",
        )
        dropped = sum(1 for e in entries if e.get("dropped"))
        self.assertTrue(3 <= dropped <= 17, dropped)
        answered = {peer.expect(200).call_id for _ in range(20 - dropped)}
        self.assertEqual(answered, {e["call_id"] for e in entries if not e.get("dropped")})



class Delay(SipCase):
    clock = FakeClock()

    def test_delayed_datagram_is_overtaken_by_a_later_one(self):
        # With seed 1 the first draw (0.13) delays the first answer and the second (0.85)
        # lets the next one through.
        delay = {"delay": 0.5, "delay_seconds": 5, "direction": "out", "seed": 1}
        self.control("faults", {"sip": delay})
        peer = self.peer()
        peer.send(simple_request("OPTIONS", peer, "600", "held", 1))
        peer.send(simple_request("OPTIONS", peer, "600", "prompt", 1))
        self.assertEqual(peer.expect(200).call_id, "prompt")
        self.clock.advance(5)
        self.testbed.sip.wake()
        self.assertEqual(peer.expect(200).call_id, "held")


if __name__ == "__main__":
    unittest.main()


class Billing(SipCase):
    clock = FakeClock()

    def balance(self) -> float:
        return next(a["balance"] for a in self.control("accounts") if a["user_id"] == "1001")

    def test_answered_calls_pay_their_rate_per_started_minute(self):
        rates = [{"prefix": "6", "rate": 0.5, "grace": 10, "description": "Echo"}]
        self.control("account", {"user_id": "1001", "rates": rates})
        peer = self.peer()
        for seconds, cost in [(5, 0.0), (61, 1.0), (120, 1.0)]:
            before = self.balance()
            call_id, _ = self.invite(peer, "2001", "600")
            peer.expect(180)
            answer = peer.expect(200)
            peer.send(ack_from(answer, peer, "600", 102))
            self.clock.advance(seconds)
            echo_tag = tag_of(answer.header("To"))
            for _ in range(2):  # a repeated BYE is not charged again
                peer.send(simple_request("BYE", peer, "600", call_id, 103, echo_tag, call_id))
                peer.expect(200)
            self.assertAlmostEqual(before - self.balance(), cost, msg=f"{seconds} s")
