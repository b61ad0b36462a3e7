"""python3 -m testbed --config FILE [--max-seconds N] [--ignore-stdin]

Starts every service on 127.0.0.1, prints one ready line with the ports in use, and
runs until SIGTERM or SIGINT, the end of standard input, or --max-seconds."""

import argparse
import os
import signal
import sys
import threading
import time

from .config import ConfigError, load_config
from .services import Testbed


def _arguments(argv):
    description = __doc__.split("\n\n")[1]
    parser = argparse.ArgumentParser(prog="python3 -m testbed", description=description)
    parser.add_argument("--config", required=True, help="the JSON configuration file")
    parser.add_argument("--max-seconds", type=float, default=None, help="stop after this long")
    parser.add_argument(
        "--ignore-stdin",
        action="store_true",
        help="do not stop at the end of standard input (for running in the background)",
    )
    return parser.parse_args(argv)


def _stop_at_end_of_input(stop: threading.Event) -> None:
    # Plain reads of the descriptor: a buffered reader's lock held by this thread would
    # stop the interpreter from shutting down.
    try:
        while os.read(sys.stdin.fileno(), 4096):
            pass
    except (OSError, ValueError):
        pass
    stop.set()


def main(argv=None) -> int:
    arguments = _arguments(argv)
    try:
        config = load_config(arguments.config)
    except ConfigError as error:
        print(f"testbed: {error}", file=sys.stderr)
        return 2
    testbed = Testbed(config)
    try:
        testbed.start()
    except OSError as error:
        print(f"testbed: cannot start: {error}", file=sys.stderr)
        return 1
    stop = threading.Event()
    signalled = []  # the handler only appends: it must not take a lock the loop may hold
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, lambda number, _: signalled.append(number))
    if not arguments.ignore_stdin:
        threading.Thread(target=_stop_at_end_of_input, args=(stop,), daemon=True).start()
    print(testbed.ready_line(), flush=True)
    deadline = None if arguments.max_seconds is None else time.monotonic() + arguments.max_seconds
    try:
        while not stop.is_set() and not signalled:
            if deadline is not None and time.monotonic() >= deadline:
                break
            stop.wait(0.1)
    finally:
        testbed.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
