"""The credential cipher the service shares with the dialer.

RC4 under a fixed 26-character key, the output written as two lowercase hex digits per
byte. The web requests carry the user ID and PIN in this form, the login answer returns
them so, and the account web links carry their whole parameter text so.
"""

CIPHER_KEY = b"62e7757059ede3b81e050960da"

MAX_PLAIN_BYTES = 255
MAX_HEX_CHARS = 510

_HEX_DIGITS = frozenset(b"0123456789abcdefABCDEF")


def _rc4(data: bytes) -> bytes:
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + CIPHER_KEY[i % len(CIPHER_KEY)]) & 0xFF
        state[i], state[j] = state[j], state[i]
    out = bytearray(len(data))
    i = j = 0
    for n, byte in enumerate(data):
        i = (i + 1) & 0xFF
        j = (j + state[i]) & 0xFF
        state[i], state[j] = state[j], state[i]
        out[n] = byte ^ state[(state[i] + state[j]) & 0xFF]
    return bytes(out)


def _truncate_utf8(data: bytes, limit: int) -> bytes:
    """The longest prefix of at most `limit` bytes that ends on a character boundary."""
    if len(data) <= limit:
        return data
    end = limit
    while end > 0 and data[end] & 0xC0 == 0x80:
        end -= 1
    return data[:end]


def _sequence_length(data: bytes, pos: int) -> int:
    lead = data[pos]
    if lead < 0x80:
        return 1
    if lead & 0xE0 == 0xC0:
        length = 2
    elif lead & 0xF0 == 0xE0:
        length = 3
    elif lead & 0xF8 == 0xF0:
        length = 4
    else:
        return 0
    try:
        data[pos : pos + length].decode("utf-8")
    except UnicodeDecodeError:
        return 0
    return length if pos + length <= len(data) else 0


def sanitize_utf8(data: bytes) -> str:
    """Text of UTF-8 bytes; every byte that starts no valid sequence becomes U+FFFD."""
    out = []
    pos = 0
    while pos < len(data):
        length = _sequence_length(data, pos)
        if length == 0:
            out.append("\ufffd")
            pos += 1
        else:
            out.append(data[pos : pos + length].decode("utf-8"))
            pos += length
    return "".join(out)


def encrypt(text: str) -> str:
    """The UTF-8 bytes of the text (at most 255, cut on a character boundary), enciphered
    and written as two lowercase hex digits per byte."""
    data = _truncate_utf8(text.encode("utf-8", "surrogateescape"), MAX_PLAIN_BYTES)
    return _rc4(data).hex()


def decrypt(hex_text: str) -> str:
    """Reads at most 510 characters a pair at a time (an odd last character is ignored, a
    pair that is not hex gives 0), deciphers, and stops at the first zero byte."""
    raw = hex_text.encode("utf-8", "surrogateescape")[:MAX_HEX_CHARS]
    data = bytearray()
    for n in range(0, len(raw) - 1, 2):
        pair = raw[n : n + 2]
        data.append(int(pair, 16) if pair[0] in _HEX_DIGITS and pair[1] in _HEX_DIGITS else 0)
    plain = _rc4(bytes(data)).split(b"\0", 1)[0]
    return sanitize_utf8(plain)
