"""The UDP relay of VPN mode.

A subscriber's datagram names its real destination in a relay header. The relay sends
the payload on from a socket of its own for that subscriber's local port (a leg), so the
far end sees one steady address per port of the subscriber; what comes back to a leg is
wrapped in the header of the same form and sent to the subscriber. Destinations outside
127.0.0.0/8 and unreadable headers are dropped.
"""

import ipaddress
import selectors
import threading
import time
import traceback

from .config import HOST
from .relay_framing import FramingError, unwrap_up, wrap_down
from .udp import bound_socket

MAX_DATAGRAM = 65535


class _Leg:
    def __init__(self, client, local_port, form, now):
        self.client = client
        self.local_port = local_port
        self.form = form
        self.last_used = now
        self.socket = bound_socket()


def is_loopback(address: str) -> bool:
    try:
        return ipaddress.IPv4Address(address).is_loopback
    except ValueError:
        return False


class Relay:
    def __init__(self, port=0, idle_seconds=300, max_legs=256, address=HOST, clock=time.monotonic):
        self._wanted_port = port
        self.address = address
        self._idle_seconds = idle_seconds
        self._max_legs = max(1, int(max_legs))
        self._clock = clock
        self._lock = threading.Lock()
        self._legs = {}  # (client address, local port) -> _Leg
        self._counters = {"up": 0, "down": 0, "malformed": 0, "not_loopback": 0}
        self._socket = None
        self._selector = None
        self._thread = None
        self._stopping = threading.Event()

    def start(self) -> int:
        self._socket = bound_socket(self._wanted_port, address=self.address)
        self._selector = selectors.DefaultSelector()
        self._selector.register(self._socket, selectors.EVENT_READ, None)
        self._thread = threading.Thread(target=self._run, name="relay", daemon=True)
        self._thread.start()
        return self._socket.getsockname()[1]

    def stop(self) -> None:
        self._stopping.set()
        if self._thread is not None:
            self._thread.join(timeout=2)
        with self._lock:
            for leg in self._legs.values():
                leg.socket.close()
            self._legs.clear()
        if self._selector is not None:
            self._selector.close()
        if self._socket is not None:
            self._socket.close()

    def stats(self) -> dict:
        with self._lock:
            legs = [
                {"client": f"{c[0]}:{c[1]}", "local_port": p, "form": leg.form,
                 "relay_port": leg.socket.getsockname()[1]}
                for (c, p), leg in self._legs.items()
            ]
            return dict(self._counters, legs=legs)

    def _run(self) -> None:
        while not self._stopping.is_set():
            try:
                self._turn()
            except Exception:  # one bad datagram must not end the relay
                traceback.print_exc()

    def _turn(self) -> None:
        for key, _ in self._selector.select(timeout=0.2):
            try:
                data, source = key.fileobj.recvfrom(MAX_DATAGRAM)
            except OSError:
                continue
            with self._lock:
                if key.data is None:
                    self._from_client(data, source)
                else:
                    self._from_far_end(key.data, data, source)
        with self._lock:
            self._close_idle()

    def _from_client(self, data: bytes, client) -> None:
        try:
            form, source, destination, payload = unwrap_up(data)
        except FramingError:
            self._counters["malformed"] += 1
            return
        if not is_loopback(destination[0]):
            self._counters["not_loopback"] += 1
            return
        leg = self._legs.get((client, source[1]))
        if leg is None:
            leg = self._open_leg(client, source[1], form)
        leg.form, leg.last_used = form, self._clock()
        try:
            leg.socket.sendto(payload, destination)
            self._counters["up"] += 1
        except OSError:
            pass

    def _from_far_end(self, leg: _Leg, payload: bytes, origin) -> None:
        if not is_loopback(origin[0]):
            return
        leg.last_used = self._clock()
        try:
            self._socket.sendto(wrap_down(leg.form, origin[0], leg.local_port, payload), leg.client)
            self._counters["down"] += 1
        except OSError:
            pass

    def _open_leg(self, client, local_port, form) -> _Leg:
        if len(self._legs) >= self._max_legs:
            oldest = min(self._legs, key=lambda k: self._legs[k].last_used)
            self._close_leg(oldest)
        leg = _Leg(client, local_port, form, self._clock())
        self._legs[(client, local_port)] = leg
        self._selector.register(leg.socket, selectors.EVENT_READ, leg)
        return leg

    def _close_leg(self, key) -> None:
        leg = self._legs.pop(key)
        self._selector.unregister(leg.socket)
        leg.socket.close()

    def _close_idle(self) -> None:
        now = self._clock()
        for key in [k for k, leg in self._legs.items() if now - leg.last_used > self._idle_seconds]:
            self._close_leg(key)
