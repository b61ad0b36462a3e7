"""SIP messages as text: parsing received datagrams, editing headers, serialising.

Texts are 8-bit; they are handled as Latin-1 so that any byte survives a round trip.
The parser is tolerant of what real user agents send (runs of spaces in the Via, compact
header names, folded lines, a body longer or shorter than Content-Length) and refuses
only what cannot be a SIP message.
"""

import re
from dataclasses import dataclass, field

COMPACT_NAMES = {
    "i": "Call-ID",
    "m": "Contact",
    "e": "Content-Encoding",
    "l": "Content-Length",
    "c": "Content-Type",
    "f": "From",
    "s": "Subject",
    "k": "Supported",
    "t": "To",
    "v": "Via",
}

_STATUS_LINE = re.compile(r"^SIP/2\.0\s+(\d{3})(?:\s+(.*))?$")
_REQUEST_LINE = re.compile(r"^([A-Za-z]+)\s+(\S+)\s+SIP/2\.0$")


class SipError(ValueError):
    """The bytes are not a SIP message."""


def canonical_name(name: str) -> str:
    name = name.strip()
    return COMPACT_NAMES.get(name.lower(), name) if len(name) == 1 else name


@dataclass
class SipMessage:
    start_line: str
    headers: list = field(default_factory=list)  # [name, value] pairs, in order
    body: bytes = b""

    # -- parsing -----------------------------------------------------------------------
    @classmethod
    def parse(cls, data: bytes) -> "SipMessage":
        text = data.decode("latin-1")
        for separator in ("\r\n\r\n", "\n\n"):
            head, found, rest = text.partition(separator)
            if found:
                break
        else:
            head, rest = text, ""
        lines = head.replace("\r\n", "\n").split("\n")
        while lines and not lines[0].strip():
            lines.pop(0)
        if not lines:
            raise SipError("empty message")
        start_line = lines[0].strip()
        if not (_STATUS_LINE.match(start_line) or _REQUEST_LINE.match(start_line)):
            raise SipError(f"not a SIP start line: {start_line[:80]!r}")
        headers = []
        for line in lines[1:]:
            if line[:1] in (" ", "\t") and headers:
                headers[-1][1] += " " + line.strip()
                continue
            name, colon, value = line.partition(":")
            if not colon or not name.strip():
                raise SipError(f"malformed header line: {line[:80]!r}")
            headers.append([canonical_name(name), value.strip()])
        message = cls(start_line, headers)
        body = rest.encode("latin-1")
        length = message.header("Content-Length")
        if length is not None:
            try:
                body = body[: max(0, int(length.split()[0]))]
            except (ValueError, IndexError):
                raise SipError("unreadable Content-Length") from None
        message.body = body
        for required in ("Call-ID", "CSeq"):
            if message.header(required) is None:
                raise SipError(f"no {required} header")
        if message.cseq[0] < 0:
            raise SipError("unreadable CSeq")
        return message

    def to_bytes(self) -> bytes:
        lines = [self.start_line]
        for name, value in self.headers:
            if name.lower() != "content-length":
                lines.append(f"{name}: {value}")
        lines.append(f"Content-Length: {len(self.body)}")
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + self.body

    # -- start line ----------------------------------------------------------------------
    @property
    def is_request(self) -> bool:
        return not self.start_line.startswith("SIP/")

    @property
    def method(self) -> str:
        return self.start_line.split()[0].upper() if self.is_request else ""

    @property
    def uri(self) -> str:
        return self.start_line.split()[1] if self.is_request else ""

    @property
    def status(self) -> int:
        return 0 if self.is_request else int(self.start_line.split()[1])

    # -- headers -------------------------------------------------------------------------
    def header(self, name: str):
        """The value of the first header of that name, or None."""
        for header_name, value in self.headers:
            if header_name.lower() == name.lower():
                return value
        return None

    def header_values(self, name: str) -> list:
        return [value for header_name, value in self.headers if header_name.lower() == name.lower()]

    def set_header(self, name: str, value: str) -> None:
        """Replaces the first header of that name, or appends one."""
        for header in self.headers:
            if header[0].lower() == name.lower():
                header[1] = value
                return
        self.headers.append([name, value])

    def remove_headers(self, name: str) -> None:
        self.headers = [h for h in self.headers if h[0].lower() != name.lower()]

    def insert_header(self, name: str, value: str) -> None:
        """Puts a header before every other header of the same name (or at the end)."""
        for index, header in enumerate(self.headers):
            if header[0].lower() == name.lower():
                self.headers.insert(index, [name, value])
                return
        self.headers.append([name, value])

    @property
    def call_id(self) -> str:
        return self.header("Call-ID") or ""

    @property
    def cseq(self) -> tuple:
        """(number, method) of the CSeq header; number -1 when unreadable."""
        parts = (self.header("CSeq") or "").split()
        try:
            return int(parts[0]), parts[1].upper() if len(parts) > 1 else ""
        except (ValueError, IndexError):
            return -1, ""

    def copy(self) -> "SipMessage":
        return SipMessage(self.start_line, [list(h) for h in self.headers], self.body)


# -- addresses -----------------------------------------------------------------------------


@dataclass
class SipUri:
    user: str
    host: str
    port: int  # 0 when absent
    params: str  # ";a=b;c" as written

    @classmethod
    def parse(cls, text: str) -> "SipUri":
        text = text.strip()
        scheme, colon, rest = text.partition(":")
        if not colon or scheme.lower() not in ("sip", "sips"):
            raise SipError(f"not a SIP URI: {text[:80]!r}")
        rest = rest.split("?", 1)[0]
        address, _, params = rest.partition(";")
        user, at, hostport = address.rpartition("@")
        if not at:
            user, hostport = "", address
        user = user.split(":", 1)[0]
        host, _, port = hostport.partition(":")
        try:
            port_number = int(port) if port else 0
        except ValueError:
            raise SipError(f"bad port in URI: {text[:80]!r}") from None
        return cls(user, host, port_number, ";" + params if params else "")


def name_addr_uri(value: str) -> str:
    """The URI inside a From, To or Contact value ("Name <sip:...>;tag=x" or "sip:...;tag=x")."""
    start = value.find("<")
    if start >= 0:
        end = value.find(">", start)
        return value[start + 1 : end if end > 0 else len(value)]
    return value.split(";", 1)[0].strip()


def name_addr_params(value: str) -> dict:
    """Parameters after the address (after the ">" when there is one), lower-case names."""
    end = value.find(">")
    return parse_params(value[end + 1 :] if end >= 0 else value.partition(";")[2])


def parse_params(text: str) -> dict:
    params = {}
    for item in text.split(";"):
        name, _, value = item.strip().partition("=")
        if name:
            params[name.strip().lower()] = value.strip()
    return params


def uri_user(value: str) -> str:
    """User part of the URI in a name-addr or plain URI text, '' when there is none."""
    try:
        return SipUri.parse(name_addr_uri(value)).user
    except SipError:
        return ""


def tag_of(value: str) -> str:
    return name_addr_params(value).get("tag", "")


def parse_auth_params(value: str) -> dict:
    """Parameters of a Digest credential or challenge; quotes removed, names lower-case."""
    scheme, _, rest = value.strip().partition(" ")
    if scheme.lower() != "digest":
        return {}
    params = {}
    for match in re.finditer(r'\s*([A-Za-z0-9_-]+)\s*=\s*("([^"]*)"|[^,\s]*)\s*,?', rest):
        params[match.group(1).lower()] = (
            match.group(3) if match.group(3) is not None else match.group(2)
        )
    return params


# -- Via -----------------------------------------------------------------------------------

_VIA = re.compile(r"^\s*SIP\s*/\s*2\.0\s*/\s*(\w+)\s+([^;,\s]+)\s*(.*)$", re.IGNORECASE)


def first_via(message: SipMessage):
    """(sent-by, params) of the topmost Via entry, or None."""
    value = message.header("Via")
    if value is None:
        return None
    match = _VIA.match(value.split(",", 1)[0])
    if not match:
        return None
    return match.group(2), parse_params(match.group(3))


def remove_first_via(message: SipMessage) -> None:
    for index, (name, value) in enumerate(message.headers):
        if name.lower() == "via":
            _, comma, rest = value.partition(",")
            if comma and rest.strip():
                message.headers[index][1] = rest.strip()
            else:
                del message.headers[index]
            return
