"""The record of what the testbed received, for tests to inspect through /control."""

import collections
import itertools
import threading
import time


class EventLog:
    def __init__(self, capacity: int = 5000):
        self._lock = threading.Lock()
        self._entries = collections.deque(maxlen=capacity)
        self._sequence = itertools.count(1)

    def add(self, channel: str, **fields) -> None:
        with self._lock:
            entry = {"seq": next(self._sequence), "time": time.time(), "channel": channel}
            entry.update(fields)
            self._entries.append(entry)

    def entries(self, since: int = 0, **match) -> list:
        """Entries after sequence number `since` whose fields equal every given value."""
        with self._lock:
            return [
                dict(e)
                for e in self._entries
                if e["seq"] > since and all(e.get(k) == v for k, v in match.items())
            ]

    def clear(self) -> None:
        with self._lock:
            self._entries.clear()
