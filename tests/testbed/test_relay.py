"""The UDP relay: its headers byte for byte, and real datagrams relayed both ways."""

import socket
import unittest

from support import HOST, WAIT, wait_for
from testbed.relay import Relay
from testbed.relay_framing import (
    BYTES,
    TEXT,
    FramingError,
    unwrap_down,
    unwrap_up,
    wrap_down,
    wrap_up,
)


class Framing(unittest.TestCase):
    def test_text_header_towards_the_relay(self):
        header = wrap_up(TEXT, ("127.0.0.1", 5060), ("10.0.0.1", 5060), b"")
        self.assertEqual(header, b"127.0.0.1      5060 10.0.0.1       5060 ")
        self.assertEqual(len(header), 40)
        self.assertEqual(
            unwrap_up(header + b"INVITE"),
            (TEXT, ("127.0.0.1", 5060), ("10.0.0.1", 5060), b"INVITE"),
        )

    def test_byte_header_towards_the_relay(self):
        datagram = wrap_up(BYTES, ("127.0.0.1", 5060), ("127.0.0.2", 40002), b"rtp")
        self.assertEqual(datagram, b"\x01\x7f\x00\x00\x01\x13\xc4\x7f\x00\x00\x02\x9c\x42rtp")
        self.assertEqual(
            unwrap_up(datagram), (BYTES, ("127.0.0.1", 5060), ("127.0.0.2", 40002), b"rtp")
        )

    def test_headers_from_the_relay(self):
        text = wrap_down(TEXT, "127.0.0.1", 5060, b"SIP/2.0 200 OK")
        self.assertEqual(text, b"127.0.0.1      5060 SIP/2.0 200 OK")
        self.assertEqual(unwrap_down(TEXT, text), ("127.0.0.1", 5060, b"SIP/2.0 200 OK"))
        binary = wrap_down(BYTES, "127.0.0.1", 20002, b"rtp")
        self.assertEqual(binary, b"\x01\x7f\x00\x00\x01\x4e\x22rtp")
        self.assertEqual(unwrap_down(BYTES, binary), ("127.0.0.1", 20002, b"rtp"))

    def test_unreadable_headers_are_refused(self):
        cases = {
            "text too short": b"127.0.0.1      5060 127.0.0.1      50",
            "address not dotted": b"localhost      5060 127.0.0.1      5060 x",
            "port not a number": b"127.0.0.1      50a0 127.0.0.1      5060 x",
            "port out of range": b"127.0.0.1      5060 127.0.0.1      99999x",
            "byte header too short": b"\x01\x7f\x00\x00\x01\x13\xc4\x7f\x00",
            "byte header to port 0": b"\x01\x7f\x00\x00\x01\x13\xc4\x7f\x00\x00\x01\x00\x00x",
        }
        for name, datagram in cases.items():
            with self.subTest(name), self.assertRaises(FramingError):
                unwrap_up(datagram)


def udp_socket() -> socket.socket:
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((HOST, 0))
    sock.settimeout(WAIT)
    return sock


class Relaying(unittest.TestCase):
    relay_address = HOST

    def setUp(self):
        self.relay = Relay(0, address=self.relay_address)
        self.address = (self.relay_address, self.relay.start())
        self.addCleanup(self.relay.stop)
        self.dialer, self.far_end = udp_socket(), udp_socket()
        self.addCleanup(self.dialer.close)
        self.addCleanup(self.far_end.close)

    def test_datagrams_go_out_from_one_leg_per_local_port_and_come_back_wrapped(self):
        far = self.far_end.getsockname()
        for form in (TEXT, BYTES):
            with self.subTest(form):
                local_port = 5060 if form == TEXT else 20002
                self.dialer.sendto(wrap_up(form, (HOST, local_port), far, b"first"), self.address)
                payload, leg = self.far_end.recvfrom(2048)
                self.assertEqual(payload, b"first")
                self.assertNotEqual(leg, self.dialer.getsockname())
                self.dialer.sendto(wrap_up(form, (HOST, local_port), far, b"second"), self.address)
                self.assertEqual(self.far_end.recvfrom(2048), (b"second", leg))

                self.far_end.sendto(b"answer from the far end", leg)
                datagram, source = self.dialer.recvfrom(2048)
                self.assertEqual(source, self.address)
                expected = wrap_down(form, HOST, local_port, b"answer from the far end")
                self.assertEqual(datagram, expected)
        self.assertEqual(len(self.relay.stats()["legs"]), 2)

    def test_destinations_off_loopback_and_unreadable_headers_are_dropped(self):
        for form, destination in ((TEXT, "10.0.0.1"), (BYTES, "192.0.2.7")):
            datagram = wrap_up(form, (HOST, 5060), (destination, 5060), b"x" * 30)
            self.dialer.sendto(datagram, self.address)
        self.dialer.sendto(b"not a relay header at all, just text", self.address)

        def dropped():
            stats = self.relay.stats()
            return stats if stats["not_loopback"] + stats["malformed"] == 3 else None

        stats = wait_for(dropped, "three dropped datagrams")
        self.assertEqual((stats["not_loopback"], stats["malformed"], stats["up"]), (2, 1, 0))
        self.assertEqual(stats["legs"], [])


class RelayingOnItsOwnAddress(Relaying):
    """The relay on another loopback address than the parties it relays between."""

    relay_address = "127.0.0.3"


if __name__ == "__main__":
    unittest.main()
