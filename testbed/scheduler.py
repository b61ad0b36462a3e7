"""Delayed actions on a service's own thread, measured on an injectable clock."""

import heapq
import itertools


class Scheduler:
    def __init__(self, clock):
        self._clock = clock
        self._queue = []
        self._order = itertools.count()

    def call_later(self, delay: float, action, *args) -> "Timer":
        timer = Timer(action, args)
        heapq.heappush(self._queue, (self._clock() + max(0.0, delay), next(self._order), timer))
        return timer

    def next_delay(self):
        """Seconds until the next live action is due (0 when overdue), None when idle."""
        while self._queue and self._queue[0][2].cancelled:
            heapq.heappop(self._queue)
        if not self._queue:
            return None
        return max(0.0, self._queue[0][0] - self._clock())

    def run_due(self) -> int:
        """Runs every action that is due; returns how many ran."""
        ran = 0
        now = self._clock()
        while self._queue and self._queue[0][0] <= now:
            _, _, timer = heapq.heappop(self._queue)
            if not timer.cancelled:
                timer.cancelled = True
                timer.action(*timer.args)
                ran += 1
        return ran


class Timer:
    def __init__(self, action, args):
        self.action = action
        self.args = args
        self.cancelled = False

    def cancel(self) -> None:
        self.cancelled = True
