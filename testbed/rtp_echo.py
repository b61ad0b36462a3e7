"""The media side of the echo test number: every RTP datagram goes back to its sender,
and so does every RTCP datagram on the port above."""

import selectors
import threading

from .udp import bound_socket

_PAIR_ATTEMPTS = 50


class RtpEcho:
    def __init__(self, port: int = 0):
        self._wanted = port
        self._sockets = []
        self._selector = None
        self._thread = None
        self._stop = threading.Event()
        self.echoed = 0
        self.sources = set()  # "address:port" of every sender, to tell relayed media apart

    def _bind_pair(self):
        if self._wanted:
            rtp = bound_socket(self._wanted)
            try:
                return rtp, bound_socket(self._wanted + 1) if self._wanted < 65535 else None
            except OSError:
                return rtp, None
        # An even port with the odd one above it free, as RTP and RTCP expect.
        for _ in range(_PAIR_ATTEMPTS):
            rtp = bound_socket(0)
            port = rtp.getsockname()[1]
            if port % 2 == 0 and port < 65535:
                try:
                    return rtp, bound_socket(port + 1)
                except OSError:
                    pass
            rtp.close()
        return bound_socket(0), None

    def start(self) -> int:
        rtp, rtcp = self._bind_pair()
        self._sockets = [s for s in (rtp, rtcp) if s is not None]
        self._selector = selectors.DefaultSelector()
        for sock in self._sockets:
            self._selector.register(sock, selectors.EVENT_READ)
        self._thread = threading.Thread(target=self._run, name="rtp-echo", daemon=True)
        self._thread.start()
        return rtp.getsockname()[1]

    def _run(self) -> None:
        while not self._stop.is_set():
            for key, _ in self._selector.select(timeout=0.1):
                try:
                    data, source = key.fileobj.recvfrom(65535)
                    self.echoed += 1
                    self.sources.add(f"{source[0]}:{source[1]}")
                    key.fileobj.sendto(data, source)
                except OSError:
                    pass

    def stop(self) -> None:
        self._stop.set()
        if self._thread is not None:
            self._thread.join(timeout=2)
        for sock in self._sockets:
            sock.close()
        if self._selector is not None:
            self._selector.close()
