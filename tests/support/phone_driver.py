"""`dialer-cli phone` as a child process driven line by line: commands go to its standard
input, the lines it prints (ready, event CODE, message NUMBER PARAM) are read by a thread
and awaited with a time limit."""

import os
import queue
import subprocess
import threading
import time

DIALER_CLI = os.environ.get("DIALER_CLI", "dialer-cli")
WAIT = 10.0


class Phone:
    def __init__(self, *options: str, name: str = "phone"):
        self.name = name
        self.process = subprocess.Popen(
            [DIALER_CLI, "phone", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self._errors, daemon=True).start()
        self.expect("ready")

    def _read(self, stream, lines) -> None:
        for line in stream:
            lines.put(line.rstrip("\n"))
        lines.put(None)

    def _errors(self) -> None:
        for line in self.process.stderr:
            self.errors.append(line.rstrip("\n"))

    def send(self, command: str) -> None:
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def expect(self, wanted: str, timeout: float = WAIT) -> list:
        """Reads lines until `wanted` comes; returns the lines read before it."""
        before = []
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            try:
                line = self.lines.get(timeout=max(left, 0.01))
            except queue.Empty:
                raise AssertionError(f"{self.name}: no '{wanted}' within {timeout} s "
                                     f"(saw {self.seen[-12:]}, errors {self.errors[-5:]})") from None
            if line is None:
                raise AssertionError(f"{self.name} ended before '{wanted}' "
                                     f"(saw {self.seen[-12:]}, errors {self.errors[-5:]})")
            self.seen.append(line)
            if line == wanted:
                return before
            before.append(line)

    def quit(self, timeout: float = WAIT) -> int:
        if self.process.poll() is None:
            try:
                self.send("quit")
            except BrokenPipeError:
                pass
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self.close()

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except (BrokenPipeError, ValueError):
                pass
