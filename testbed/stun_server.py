"""A STUN server (RFC 3489) for tests, which emulates a NAT in front of its clients.

The server listens on two loopback addresses and two ports (four sockets) and answers
Binding Requests with MAPPED-ADDRESS, SOURCE-ADDRESS, CHANGED-ADDRESS, XOR-MAPPED-ADDRESS
and SERVER-NAME, from the address and/or port that CHANGE-REQUEST asks for. Between the
clients and the server it emulates one class of address translation (the mode):

  open             no translation, no filtering
  full-cone        translation to the public address; answers from anywhere pass
  restricted       translation; answers pass from addresses the client has sent to
  port-restricted  translation; answers pass from address-port pairs the client has sent to
  symmetric        translation with a new public port for each destination; answers pass
                   as in port-restricted
  firewall         no translation; answers pass as in port-restricted
  blocked          nothing passes

Translation keeps the client's port where it can, so the mapped address of a client is
the public address (a loopback address too, 127.0.0.3 unless told otherwise) and the
client's own port. `loss` drops that share of datagrams, each request and each answer
alike, at random (reproducibly when a seed is given).

The server reports loopback addresses only, since its clients send to what it reports:
it binds loopback addresses only and ignores requests from other sources. It never
sends to a RESPONSE-ADDRESS.

Library use:
    server = StunServer(ports=(0, 0), mode="symmetric")
    port, other_port = server.start()
    ...
    server.stop()

Command line (stops after --max-seconds, or on SIGINT or SIGTERM):
    python3 -m testbed.stun_server --mode restricted --loss 0.2 --ports 3478 3479
"""

import argparse
import ipaddress
import random
import select
import signal
import socket
import struct
import sys
import threading
import time

BINDING_REQUEST = 0x0001
BINDING_RESPONSE = 0x0101
MAPPED_ADDRESS = 0x0001
CHANGE_REQUEST = 0x0003
SOURCE_ADDRESS = 0x0004
CHANGED_ADDRESS = 0x0005
XOR_MAPPED_ADDRESS = 0x8020
SERVER_NAME = 0x8022
CHANGE_IP = 0x04
CHANGE_PORT = 0x02

HEADER_SIZE = 20
MAX_MESSAGE_SIZE = 2048
SERVER_NAME_TEXT = b"testbed STUN"  # a multiple of four bytes, as RFC 3489 wants

MODES = ("open", "full-cone", "restricted", "port-restricted", "symmetric", "firewall",
         "blocked")

_FIRST_ALLOCATED_PORT = 40000


def _is_loopback(address):
    try:
        return ipaddress.ip_address(address).is_loopback
    except ValueError:
        return False


def _parse_request(data):
    """(transaction ID, CHANGE-REQUEST flags) of a Binding Request, or None."""
    if len(data) < HEADER_SIZE:
        return None
    kind, length = struct.unpack_from("!HH", data)
    end = HEADER_SIZE + length
    if kind != BINDING_REQUEST or end > len(data):
        return None
    flags = 0
    offset = HEADER_SIZE
    while offset + 4 <= end:
        attribute, size = struct.unpack_from("!HH", data, offset)
        offset += 4
        if offset + size > end:
            return None
        if attribute == CHANGE_REQUEST and size == 4:
            (flags,) = struct.unpack_from("!I", data, offset)
        offset += (size + 3) & ~3
    return data[4:HEADER_SIZE], flags


def _address_attribute(kind, endpoint):
    address, port = endpoint
    return struct.pack("!HHBBH4s", kind, 8, 0, 1, port, socket.inet_aton(address))


def _xor_mapped_attribute(endpoint, transaction_id):
    (mask,) = struct.unpack("!I", transaction_id[:4])
    (address,) = struct.unpack("!I", socket.inet_aton(endpoint[0]))
    xored = (socket.inet_ntoa(struct.pack("!I", address ^ mask)), endpoint[1] ^ (mask >> 16))
    return _address_attribute(XOR_MAPPED_ADDRESS, xored)


def build_response(transaction_id, mapped, source, changed):
    """A Binding Response datagram."""
    attributes = b"".join((
        _address_attribute(MAPPED_ADDRESS, mapped),
        _address_attribute(SOURCE_ADDRESS, source),
        _address_attribute(CHANGED_ADDRESS, changed),
        _xor_mapped_attribute(mapped, transaction_id),
        struct.pack("!HH", SERVER_NAME, len(SERVER_NAME_TEXT)) + SERVER_NAME_TEXT,
    ))
    return struct.pack("!HH", BINDING_RESPONSE, len(attributes)) + transaction_id + attributes


class EmulatedNat:
    """The translation and filtering of one mode, between clients and the server."""

    def __init__(self, mode, public_address):
        self.mode = mode
        self.public_address = public_address
        self._public_ports = {}  # mapping key -> public port
        self._owners = {}  # public port -> mapping key
        self._sent_to = {}  # mapping key -> set of destinations (address, port)
        self._next_port = _FIRST_ALLOCATED_PORT

    def _key(self, client, destination):
        return (client, destination) if self.mode == "symmetric" else client

    def _allocate(self, key, preferred):
        port = preferred
        while port in self._owners:
            port = self._next_port
            self._next_port = 1024 if self._next_port >= 65535 else self._next_port + 1
        self._owners[port] = key
        self._public_ports[key] = port
        return port

    def outbound(self, client, destination):
        """A datagram from client to destination: the source the destination sees, or
        None when it does not pass."""
        if self.mode == "blocked":
            return None
        key = self._key(client, destination)
        self._sent_to.setdefault(key, set()).add(destination)
        if self.mode in ("open", "firewall"):
            return client
        port = self._public_ports.get(key)
        if port is None:
            port = self._allocate(key, client[1])
        return (self.public_address, port)

    def admits(self, client, destination, sender):
        """Whether an answer from sender reaches the client through the mapping that its
        request to destination used."""
        if self.mode == "blocked":
            return False
        if self.mode in ("open", "full-cone"):
            return True
        sent = self._sent_to.get(self._key(client, destination), set())
        if self.mode == "restricted":
            return any(address == sender[0] for address, _ in sent)
        return sender in sent


class StunServer:
    """The server on two loopback addresses and two ports; see the module text."""

    def __init__(self, addresses=("127.0.0.1", "127.0.0.2"), ports=(3478, 3479), mode="open",
                 loss=0.0, public_address="127.0.0.3", seed=None):
        mode = mode.replace("_", "-")
        if mode not in MODES:
            raise ValueError(f"unknown mode {mode!r}; one of {', '.join(MODES)}")
        if not 0.0 <= loss <= 1.0:
            raise ValueError("loss is a share between 0 and 1")
        addresses = tuple(addresses)
        ports = tuple(int(port) for port in ports)
        if len(addresses) != 2 or addresses[0] == addresses[1]:
            raise ValueError("two different addresses are needed")
        if len(ports) != 2 or (ports[0] == ports[1] and ports[0] != 0):
            raise ValueError("two different ports are needed (0: an ephemeral one)")
        for address in (*addresses, public_address):
            if not _is_loopback(address):
                raise ValueError(f"{address} is not a loopback address")
        if public_address in addresses:
            raise ValueError("the public address must differ from the server's addresses")
        self.addresses = addresses
        self.ports = ports
        self.mode = mode
        self.loss = loss
        self._nat = EmulatedNat(mode, public_address)
        self._random = random.Random(seed)
        self._sockets = {}  # (address index, port index) -> socket
        self._stopping = threading.Event()
        self._thread = None

    def start(self):
        """Binds the four sockets and starts answering; returns the two ports."""
        if self._thread is not None:
            raise RuntimeError("the server is already running")
        self._bind()
        self._stopping.clear()
        self._thread = threading.Thread(target=self._serve, name="stun-server", daemon=True)
        self._thread.start()
        return self.ports

    def stop(self):
        """Stops answering and closes the sockets."""
        if self._thread is not None:
            self._stopping.set()
            self._thread.join()
            self._thread = None
        for sock in self._sockets.values():
            sock.close()
        self._sockets = {}

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exception):
        self.stop()

    def _bind(self):
        fixed = all(port != 0 for port in self.ports)
        for _ in range(1 if fixed else 20):
            sockets = {}
            try:
                sockets[(0, 0)] = self._socket(self.addresses[0], self.ports[0])
                first = sockets[(0, 0)].getsockname()[1]
                sockets[(0, 1)] = self._socket(self.addresses[0], self.ports[1])
                second = sockets[(0, 1)].getsockname()[1]
                sockets[(1, 0)] = self._socket(self.addresses[1], first)
                sockets[(1, 1)] = self._socket(self.addresses[1], second)
            except OSError:
                for sock in sockets.values():
                    sock.close()
                if fixed:
                    raise
                continue
            self._sockets = sockets
            self.ports = (first, second)
            return
        raise OSError("no free pair of ephemeral ports on both addresses")

    @staticmethod
    def _socket(address, port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sock.bind((address, port))
        except OSError:
            sock.close()
            raise
        return sock

    def _endpoint(self, index):
        return (self.addresses[index[0]], self.ports[index[1]])

    def _lost(self):
        return self.loss > 0.0 and self._random.random() < self.loss

    def _serve(self):
        by_descriptor = {sock.fileno(): index for index, sock in self._sockets.items()}
        sockets = list(self._sockets.values())
        while not self._stopping.is_set():
            readable, _, _ = select.select(sockets, [], [], 0.05)
            for sock in readable:
                try:
                    data, client = sock.recvfrom(MAX_MESSAGE_SIZE + 1)
                except OSError:
                    continue  # an ICMP error from an earlier answer
                self._answer(by_descriptor[sock.fileno()], data, client)

    def _answer(self, index, data, client):
        if self._lost() or len(data) > MAX_MESSAGE_SIZE or not _is_loopback(client[0]):
            return
        request = _parse_request(data)
        if request is None:
            return
        transaction_id, flags = request
        destination = self._endpoint(index)
        mapped = self._nat.outbound(client, destination)
        if mapped is None:
            return
        reply_index = (index[0] ^ (1 if flags & CHANGE_IP else 0),
                       index[1] ^ (1 if flags & CHANGE_PORT else 0))
        reply_from = self._endpoint(reply_index)
        if not self._nat.admits(client, destination, reply_from) or self._lost():
            return
        changed = self._endpoint((index[0] ^ 1, index[1] ^ 1))
        response = build_response(transaction_id, mapped, reply_from, changed)
        try:
            self._sockets[reply_index].sendto(response, client)
        except OSError:
            pass  # the client is gone


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m testbed.stun_server",
        description="STUN (RFC 3489) test server that emulates a class of NAT.")
    parser.add_argument("--mode", choices=MODES, default="open")
    parser.add_argument("--loss", type=float, default=0.0,
                        help="share of datagrams dropped, 0..1 (default 0)")
    parser.add_argument("--addresses", nargs=2, metavar=("ADDRESS", "OTHER"),
                        default=["127.0.0.1", "127.0.0.2"], help="two loopback addresses")
    parser.add_argument("--ports", nargs=2, type=int, metavar=("PORT", "OTHER"),
                        default=[3478, 3479], help="two ports; 0 picks an ephemeral one")
    parser.add_argument("--public-address", default="127.0.0.3",
                        help="the loopback address that translation maps clients to")
    parser.add_argument("--seed", type=int, default=None, help="seed of the loss draws")
    parser.add_argument("--max-seconds", type=float, default=600.0,
                        help="stop after this long (default 600)")
    arguments = parser.parse_args(argv)

    try:
        server = StunServer(arguments.addresses, arguments.ports, arguments.mode,
                            arguments.loss, arguments.public_address, arguments.seed)
        ports = server.start()
    except (ValueError, OSError) as error:
        print(f"stun_server: {error}", file=sys.stderr)
        return 1
    stopping = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopping.set())
    print(f"stun_server ready addresses {arguments.addresses[0]} {arguments.addresses[1]} "
          f"ports {ports[0]} {ports[1]} mode {server.mode} loss {server.loss}", flush=True)
    deadline = time.monotonic() + arguments.max_seconds
    try:
        while not stopping.is_set() and time.monotonic() < deadline:
            stopping.wait(min(0.2, max(0.0, deadline - time.monotonic())))
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
