"""UDP sockets of the services, always on 127.0.0.1."""

import socket

from .config import HOST


def bound_socket(port: int = 0, blocking: bool = False, address: str = HOST) -> socket.socket:
    """A UDP socket bound to the loopback address at the port (0: an ephemeral one).
    Raises OSError when the port is taken."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        sock.bind((address, port))
    except OSError:
        sock.close()
        raise
    sock.setblocking(blocking)
    return sock
