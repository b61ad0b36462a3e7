"""The whole service on 127.0.0.1: every part started in order, stopped in reverse."""

import time

from .accounts import AccountBook
from .config import HOST
from .events import EventLog
from .faults import WebFaults
from .relay import Relay
from .rtp_echo import RtpEcho
from .sip_server import SipServer
from .stun_server import StunServer
from .web import WebService


def format_port(port) -> str:
    return ",".join(str(p) for p in port) if isinstance(port, (tuple, list)) else str(port)


def ready_line(ports: dict) -> str:
    return "testbed ready " + " ".join(f"{name}={format_port(p)}" for name, p in ports.items())


def parse_ready_line(line: str) -> dict:
    """Ports by name from a ready line; a list of ports where a service has several."""
    words = line.split()
    if words[:2] != ["testbed", "ready"]:
        raise ValueError(f"not a ready line: {line!r}")
    ports = {}
    for word in words[2:]:
        name, _, value = word.partition("=")
        numbers = [int(v) for v in value.split(",")]
        ports[name] = numbers if len(numbers) > 1 else numbers[0]
    return ports


class Testbed:
    def __init__(self, config: dict, clock=time.monotonic):
        self.config = config
        self.log = EventLog()
        self.accounts = AccountBook(config["accounts"])
        self.web_faults = WebFaults()
        self.rtp_echo = RtpEcho(config["echo"]["rtp_port"])
        self.sip = SipServer(config, self.accounts, self.log, clock)
        relay = config["relay"]
        self.relay = Relay(
            relay["port"], relay["idle_seconds"], relay["max_legs"], relay["address"], clock
        )
        self.web = WebService(self, config["web"]["port"])
        # Started in this order; the web service last, since its answers name the others.
        self.stun = StunServer(**config["stun"])
        self.services = {
            "rtp-echo": self.rtp_echo,
            "sip": self.sip,
            "relay": self.relay,
            "stun": self.stun,
            "http": self.web,
        }
        self.ports = {}
        self._running = []

    def start(self) -> dict:
        try:
            for name, service in self.services.items():
                self.ports[name] = service.start()
                self._running.append(service)
                if service is self.rtp_echo:
                    self.sip.echo_rtp_port = self.ports[name]
        except BaseException:
            self.stop()
            raise
        return self.ports

    def stop(self) -> None:
        while self._running:
            self._running.pop().stop()

    def ready_line(self) -> str:
        return ready_line(self.ports)

    def endpoints(self) -> dict:
        """The values of the login answer that depend on the ports in use."""
        stun = format_port(self.ports.get("stun") or self.config["stun"]["ports"]).split(",")[0]
        relay = self.ports.get("relay", self.config["relay"]["port"])
        web = self.ports.get("http", self.config["web"]["port"])
        return {
            "test_number": self.config["echo"]["number"],
            "stun_data": f"{self.config['stun']['addresses'][0]}:{stun}",
            "vpn_data": f"{self.relay.address}:{relay}",
            "web_base": f"http://{HOST}:{web}",
        }
