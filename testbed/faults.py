"""Faults injected into the SIP datagrams on demand: a share dropped, a share delayed."""

import random
import threading

DIRECTIONS = ("in", "out", "both")


class SipFaults:
    def __init__(self):
        self._lock = threading.Lock()
        self._random = random.Random(0)
        self.drop = 0.0
        self.delay = 0.0
        self.delay_seconds = 0.0
        self.direction = "both"

    def configure(self, drop=0.0, delay=0.0, delay_seconds=0.0, direction="both", seed=0) -> None:
        for share in (drop, delay):
            if not 0.0 <= float(share) <= 1.0:
                raise ValueError("a share lies between 0 and 1")
        if float(delay_seconds) < 0 or direction not in DIRECTIONS:
            raise ValueError("delay_seconds must not be negative; direction is in, out or both")
        with self._lock:
            self.drop, self.delay = float(drop), float(delay)
            self.delay_seconds, self.direction = float(delay_seconds), direction
            self._random = random.Random(seed)

    def settings(self) -> dict:
        with self._lock:
            return {
                "drop": self.drop,
                "delay": self.delay,
                "delay_seconds": self.delay_seconds,
                "direction": self.direction,
            }

    def decide(self, direction: str):
        """What happens to one datagram going in or out: ("pass", 0), ("drop", 0) or
        ("delay", seconds). The draws come from a seeded generator, so a run repeats."""
        with self._lock:
            if self.direction not in (direction, "both"):
                return "pass", 0.0
            if self.drop and self._random.random() < self.drop:
                return "drop", 0.0
            if self.delay and self._random.random() < self.delay:
                return "delay", self.delay_seconds
            return "pass", 0.0


class WebFaults:
    """Web answers spoiled on demand: the next n fail (the connection is closed without an
    answer, or an HTTP error status comes back), or the next n are an HTML error page."""

    def __init__(self):
        self._lock = threading.Lock()
        self.fail_next = 0
        self.fail_status = 0  # 0: close the connection without an answer
        self.html_error_next = 0
        self.html_status = 200

    def configure(self, fail_next=0, fail_status=0, html_error_next=0, html_status=200) -> None:
        if int(fail_next) < 0 or int(html_error_next) < 0:
            raise ValueError("counts must not be negative")
        if int(fail_status) and not 400 <= int(fail_status) <= 599:
            raise ValueError("fail_status is 0 or an HTTP error status")
        if not 200 <= int(html_status) <= 599:
            raise ValueError("html_status is an HTTP status")
        with self._lock:
            self.fail_next, self.fail_status = int(fail_next), int(fail_status)
            self.html_error_next, self.html_status = int(html_error_next), int(html_status)

    def settings(self) -> dict:
        with self._lock:
            return {
                "fail_next": self.fail_next,
                "fail_status": self.fail_status,
                "html_error_next": self.html_error_next,
                "html_status": self.html_status,
            }

    def take(self):
        """The fault for the answer about to be sent: ("fail", status), ("html", status) or
        None. Each answer uses up one of the counted faults."""
        with self._lock:
            if self.fail_next > 0:
                self.fail_next -= 1
                return "fail", self.fail_status
            if self.html_error_next > 0:
                self.html_error_next -= 1
                return "html", self.html_status
            return None
