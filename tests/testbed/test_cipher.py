"""The testbed's credential cipher gives and reads exactly what the dialer's does: both
ways, through the dialer-cli program named by $DIALER_CLI."""

import os
import subprocess
import unittest

import support  # noqa: F401 - puts the testbed package on the path
from testbed import cipher

TEXTS = [
    "1001",
    "12-34-56",
    "uid=1001;pin=2468;dialerid=7;urlid=3",
    "Jos\u00e9 M\u00fcller-\u00c5ngstr\u00f6m \u20ac",
    "a & b <c> \"d\" 'e'",
    "x" * 300,  # cut at 255 bytes
    "\u00e9" * 130,  # 260 bytes: cut at 254, before a character would be split
]


def dialer_cli(*arguments: bytes) -> str:
    result = subprocess.run(
        [os.environ["DIALER_CLI"], *arguments], capture_output=True, timeout=10, check=True
    )
    return result.stdout.decode("utf-8").removesuffix("\n")


class CipherAgreesWithTheDialer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DIALER_CLI"):
            raise AssertionError("DIALER_CLI must name the dialer-cli program")
    def test_encrypt_gives_the_same_hex(self):
        for text in TEXTS:
            with self.subTest(text=text[:40]):
                self.assertEqual(cipher.encrypt(text), dialer_cli(b"encrypt", text.encode("utf-8")))

    def test_decrypt_reads_every_hex_text_alike(self):
        hex_texts = [cipher.encrypt(text) for text in TEXTS] + [
            cipher.encrypt("1001").upper(),
            cipher.encrypt("2468") + "7",  # odd last character
            cipher.encrypt("abcdef")[:4] + "zz" + cipher.encrypt("abcdef")[6:],  # not hex
            cipher.encrypt("ab\x00cd"),  # stops at the zero byte
            cipher.encrypt("ab\udcffcd"),  # the byte 0xff alone is no UTF-8
            cipher.encrypt("y" * 255) + "00" * 20,  # past 510 characters
            "\u00e9" + cipher.encrypt("1001"),  # a non-ASCII character
        ]
        for hex_text in hex_texts:
            with self.subTest(hex=hex_text[:40]):
                ours = cipher.decrypt(hex_text)
                self.assertEqual(ours, dialer_cli(b"decrypt", hex_text.encode("utf-8")))
        self.assertEqual(cipher.decrypt(cipher.encrypt("ab\x00cd")), "ab")
        self.assertEqual(cipher.decrypt(cipher.encrypt("ab\udcffcd")), "ab\ufffdcd")


if __name__ == "__main__":
    unittest.main()
