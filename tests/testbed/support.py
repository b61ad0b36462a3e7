"""Shared pieces of the testbed's tests: a running testbed on ephemeral ports, a plain
HTTP client, and a raw SIP peer on its own UDP socket."""

import copy
import json
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)

from testbed import cipher  # noqa: E402
from testbed.config import parse_config  # noqa: E402
from testbed.services import Testbed  # noqa: E402
from testbed.sip_message import SipMessage  # noqa: E402

HOST = "127.0.0.1"
WAIT = 3.0  # longest wait for something that is expected to happen at once

CONFIG = {
    "web": {"port": 0},
    "sip": {"port": 0, "realm": "testbed.local", "max_expiry": 300},
    "relay": {"port": 0},
    "stun": {"ports": [0, 0]},
    "echo": {"number": "600"},
    "accounts": [
        {
            "user_id": "1001",
            "pin": "2468",
            "dids": ["2001"],
            "balance": 12.5,
            "user_name": "Alice Example",
            "currency": "EUR",
            "rates": [
                {"prefix": "", "rate": 0.2, "grace": 0, "description": "World"},
                {"prefix": "49", "rate": 0.05, "grace": 6, "description": "Germany"},
                {"prefix": "4917", "rate": 0.15, "grace": 6, "description": "Germany mobile"},
            ],
            "links": ["1 0,0,800,600 CENTER", "2 10,10,640,480 POS"],
            "vpn": {"flag": 1, "type": 0},
            "promotion": {"url": "/promo/spring", "size": "100,100,500,400", "title": "Spring"},
            "upgrade": {"type": 1, "data": "a;b;c;d;e;http://127.0.0.1/whatsnew"},
        },
        {
            "user_id": "12-34-56",
            "pin": "1357",
            "dids": ["2002", "2012"],
            "balance": 0.5,
            "user_name": "Bob",
            "rates": [{"prefix": "1", "rate": 0.02, "grace": 0, "description": "North America"}],
        },
    ],
}


def make_config(**sections) -> dict:
    data = copy.deepcopy(CONFIG)
    for name, values in sections.items():
        if isinstance(data.get(name), dict):
            data[name].update(values)
        else:
            data[name] = values
    return parse_config(data)


class FakeClock:
    def __init__(self, now: float = 1000.0):
        self.now = now

    def __call__(self) -> float:
        return self.now

    def advance(self, seconds: float) -> None:
        self.now += seconds


def wait_for(condition, what: str, timeout: float = WAIT):
    """Polls until condition() gives a true value and returns it; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.01)


class TestbedCase(unittest.TestCase):
    """Each test gets a fresh testbed on ephemeral ports, stopped after the test."""

    clock = None
    config_changes = {}  # sections merged over CONFIG

    def setUp(self):
        config = make_config(**self.config_changes)
        self.testbed = Testbed(config, self.clock) if self.clock else Testbed(config)
        self.ports = self.testbed.start()
        self.addCleanup(self.testbed.stop)

    # -- web -----------------------------------------------------------------------------
    @property
    def web_base(self) -> str:
        return f"http://{HOST}:{self.ports['http']}"

    def http_get(self, target: str):
        """(status, body text) of a GET; the target is sent as given (already encoded)."""
        try:
            with urllib.request.urlopen(self.web_base + target, timeout=WAIT) as answer:
                return answer.status, answer.read().decode("utf-8")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("utf-8")

    def service(self, document: str, path: str = "/service/xml") -> str:
        """Sends a request document percent-encoded and returns the answer text."""
        status, body = self.http_get(f"{path}?strXML={urllib.parse.quote(document, safe='')}")
        self.assertEqual(status, 200)
        return body

    def raw_get(self, target: bytes):
        """A GET whose request line carries the target byte for byte (spaces included)."""
        with socket.create_connection((HOST, self.ports["http"]), timeout=WAIT) as conn:
            conn.sendall(b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            data = b""
            while chunk := conn.recv(65536):
                data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        return int(head.split()[1]), body.decode("utf-8")

    def control(self, name: str, body=None):
        request = urllib.request.Request(
            f"{self.web_base}/control/{name}",
            data=None if body is None else json.dumps(body).encode("utf-8"),
            headers={"Content-Type": "application/json"},
        )
        try:
            with urllib.request.urlopen(request, timeout=WAIT) as answer:
                return json.loads(answer.read())
        except urllib.error.HTTPError as error:
            raise AssertionError(f"control {name}: {error.code} {error.read()!r}") from None

    # -- SIP -----------------------------------------------------------------------------
    def peer(self) -> "SipPeer":
        peer = SipPeer(self.ports["sip"])
        self.addCleanup(peer.close)
        return peer


def login_document(user: str, pin: str, agent: str = "1", dialer: str = "7") -> str:
    return (
        f"<Send><Main><UserID>{cipher.encrypt(user)}</UserID><PIN>{cipher.encrypt(pin)}</PIN>"
        f"<AgentID>{agent}</AgentID><DialerID>{dialer}</DialerID><Version>7.5.0.4</Version>"
        "</Main></Send>"
    )


class SipPeer:
    """A UDP socket on 127.0.0.1 that speaks SIP text to the testbed."""

    def __init__(self, proxy_port: int):
        self.proxy = (HOST, proxy_port)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((HOST, 0))
        self.port = self.socket.getsockname()[1]

    def close(self) -> None:
        self.socket.close()

    def send(self, text, address=None) -> None:
        data = text if isinstance(text, bytes) else text.encode("latin-1")
        self.socket.sendto(data, address or self.proxy)

    def receive(self, timeout: float = WAIT):
        """(message, source) of the next datagram; fails the test after the timeout."""
        self.socket.settimeout(timeout)
        try:
            data, source = self.socket.recvfrom(65535)
        except socket.timeout:
            raise AssertionError("no SIP datagram arrived") from None
        return SipMessage.parse(data), source

    def expect(self, *statuses, method=None):
        """The next message, which must be a response with one of the statuses (or a
        request of the method)."""
        message, _ = self.receive()
        if method is not None:
            assert message.method == method, f"expected {method}, got {message.start_line}"
        else:
            assert message.status in statuses, f"expected {statuses}, got {message.start_line}"
        return message

    def expect_silence_then_options(self) -> None:
        """Proves that the testbed sent nothing in answer to what was sent last: an OPTIONS
        sent now must be the next thing answered."""
        self.send(
            f"OPTIONS sip:{self.proxy[0]}:{self.proxy[1]} SIP/2.0\r\n"
            f"Via: SIP/2.0/UDP {HOST}:{self.port};branch=z9hG4bKprobe\r\n"
            f"From: <sip:probe@{HOST}>;tag=p\r\nTo: <sip:probe@{HOST}>\r\n"
            f"Call-ID: probe-{time.monotonic_ns()}\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n"
        )
        message = self.expect(200)
        assert message.cseq[1] == "OPTIONS", f"unexpected answer {message.start_line}"


def free_udp_port() -> int:
    """A UDP port on 127.0.0.1 that was free a moment ago, for programs that need a port
    named in advance."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind((HOST, 0))
        return sock.getsockname()[1]


class TestbedProcess:
    """`python3 -m testbed` as its own process, with its standard input on a pipe."""

    def __init__(self, config: dict, *arguments: str):
        self.folder = tempfile.TemporaryDirectory()
        self.config_path = os.path.join(self.folder.name, "config.json")
        with open(self.config_path, "w", encoding="utf-8") as file:
            json.dump(config, file)
        self.process = subprocess.Popen(
            [sys.executable, "-m", "testbed", "--config", self.config_path, *arguments],
            cwd=ROOT,
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self) -> None:
        for line in self.process.stdout:
            self._lines.put(line.decode())
        self._lines.put(None)

    def ready_line(self, timeout: float = 10.0) -> str:
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("the testbed printed no ready line") from None
        if line is None:
            raise AssertionError(f"the testbed ended: {self.process.stderr.read().decode()}")
        return line.strip()

    def wait(self, timeout: float = 10.0) -> int:
        return self.process.wait(timeout=timeout)

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()
        self.folder.cleanup()


def demo_config(**ports) -> dict:
    """testbed/demo.json with every port 0 unless given."""
    with open(os.path.join(ROOT, "testbed", "demo.json"), encoding="utf-8") as file:
        config = json.load(file)
    for section in ("web", "sip", "relay"):
        config[section]["port"] = ports.get(section, 0)
    config["stun"]["ports"] = ports.get("stun", [0, 0])
    return config
