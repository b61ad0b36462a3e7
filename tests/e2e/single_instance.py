"""A second dialer shows the already-running message and exits; the first keeps
running; a first copy that was killed does not block the next start."""

import os
import subprocess
import sys
import tempfile
import time

from dialer_environment import dialer_environment

DIALER = sys.argv[1]
MESSAGE = "Error: The Application is already running...\nPress Ok to exit"


def environment(root):
    return dialer_environment(root, DIALER)


def wait_for_lock(env, deadline=10.0):
    """The first copy holds the lock once its lock file exists and is locked."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if any(name.endswith(".lock") for name in os.listdir(env["XDG_RUNTIME_DIR"])):
            return
        time.sleep(0.05)
    raise AssertionError("the first copy never took its lock")


def second_copy(env):
    return subprocess.run([DIALER], env=env, capture_output=True, text=True, timeout=20)


def main():
    with tempfile.TemporaryDirectory() as root:
        env = environment(root)
        first = subprocess.Popen([DIALER], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            wait_for_lock(env)
            time.sleep(0.3)
            second = second_copy(env)
            assert second.returncode == 1, second
            assert MESSAGE in second.stderr, second.stderr
            assert first.poll() is None, "the first copy must keep running"
        finally:
            first.kill()
            first.wait(timeout=10)
        # The killed copy's lock is gone with it: a new start runs (it waits in the
        # login window, so it is stopped after a moment).
        again = subprocess.Popen([DIALER], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
        try:
            time.sleep(1.0)
            assert again.poll() is None, again.stderr.read()
        finally:
            again.kill()
            again.wait(timeout=10)
    print("single instance: ok")


if __name__ == "__main__":
    main()
