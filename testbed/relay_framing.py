"""The headers of the UDP relay, both ways and in both forms.

Towards the relay a datagram starts with its source and real destination:
- text form, 40 characters: source address (15) and port (5), destination address (15)
  and port (5), each left-aligned and padded with spaces;
- byte form, 13 bytes: the value 1, source address (4 bytes), source port (2, big-endian),
  destination address (4), destination port (2).
From the relay a datagram starts with the address it came from and the local port it is
for: a 20-character text header (address 15, port 5) or a 7-byte header (1, address 4,
port 2). The form of a datagram towards the relay is told by its first byte: 1 for the
byte form, a digit for the text form.
"""

import ipaddress
import struct

TEXT = "text"
BYTES = "bytes"

TEXT_UP_LENGTH = 40
BYTE_UP_LENGTH = 13
TEXT_DOWN_LENGTH = 20
BYTE_DOWN_LENGTH = 7


class FramingError(ValueError):
    """The datagram does not start with a readable relay header."""


def _text_field(value, width: int) -> bytes:
    text = str(value).encode("ascii")
    if len(text) > width:
        raise FramingError(f"{value!r} does not fit in {width} characters")
    return text.ljust(width, b" ")


def _address_bytes(address: str) -> bytes:
    try:
        return ipaddress.IPv4Address(address).packed
    except ValueError:
        raise FramingError(f"not an IPv4 address: {address!r}") from None


def wrap_up(form: str, source, destination, payload: bytes) -> bytes:
    """A datagram towards the relay (what the dialer sends)."""
    if form == TEXT:
        header = (
            _text_field(source[0], 15)
            + _text_field(source[1], 5)
            + _text_field(destination[0], 15)
            + _text_field(destination[1], 5)
        )
    else:
        header = (
            b"\x01"
            + _address_bytes(source[0])
            + struct.pack("!H", source[1])
            + _address_bytes(destination[0])
            + struct.pack("!H", destination[1])
        )
    return header + payload


def _read_text_address(field: bytes) -> str:
    try:
        return str(ipaddress.IPv4Address(field.decode("ascii").strip(" \0")))
    except (UnicodeDecodeError, ValueError):
        raise FramingError(f"unreadable address field {field!r}") from None


def _read_text_port(field: bytes) -> int:
    text = field.decode("ascii", "replace").strip(" \0")
    if not text.isdigit() or not 0 < int(text) < 65536:
        raise FramingError(f"unreadable port field {field!r}")
    return int(text)


def unwrap_up(datagram: bytes):
    """(form, source, destination, payload) of a datagram towards the relay."""
    if datagram[:1] == b"\x01":
        if len(datagram) < BYTE_UP_LENGTH:
            raise FramingError("shorter than the 13-byte header")
        (source_port,) = struct.unpack("!H", datagram[5:7])
        (destination_port,) = struct.unpack("!H", datagram[11:13])
        source = (str(ipaddress.IPv4Address(datagram[1:5])), source_port)
        destination = (str(ipaddress.IPv4Address(datagram[7:11])), destination_port)
        if destination_port == 0:
            raise FramingError("destination port 0")
        return BYTES, source, destination, datagram[BYTE_UP_LENGTH:]
    if len(datagram) < TEXT_UP_LENGTH:
        raise FramingError("shorter than the 40-character header")
    source = (_read_text_address(datagram[0:15]), _read_text_port(datagram[15:20]))
    destination = (_read_text_address(datagram[20:35]), _read_text_port(datagram[35:40]))
    return TEXT, source, destination, datagram[TEXT_UP_LENGTH:]


def wrap_down(form: str, origin: str, local_port: int, payload: bytes) -> bytes:
    """A datagram from the relay: `origin` is the address the payload came from,
    `local_port` the dialer's port it is for."""
    if form == TEXT:
        return _text_field(origin, 15) + _text_field(local_port, 5) + payload
    return b"\x01" + _address_bytes(origin) + struct.pack("!H", local_port) + payload


def unwrap_down(form: str, datagram: bytes):
    """(origin, local port, payload) of a datagram from the relay (what the dialer reads)."""
    if form == TEXT:
        if len(datagram) < TEXT_DOWN_LENGTH:
            raise FramingError("shorter than the 20-character header")
        return (
            _read_text_address(datagram[0:15]),
            _read_text_port(datagram[15:20]),
            datagram[TEXT_DOWN_LENGTH:],
        )
    if len(datagram) < BYTE_DOWN_LENGTH:
        raise FramingError("shorter than the 7-byte header")
    return (
        str(ipaddress.IPv4Address(datagram[1:5])),
        struct.unpack("!H", datagram[5:7])[0],
        datagram[BYTE_DOWN_LENGTH:],
    )
