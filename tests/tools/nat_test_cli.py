"""dialer-cli nat-test against the testbed's STUN server in each of its modes: the printed
line carries the class's result code and NAT type value, the mapped address and the
flags. The modes run side by side, each with its own server and source ports. Also: the
server refuses addresses outside the loopback range.

usage: nat_test_cli.py DIALER_CLI SOURCE_DIR
"""

import concurrent.futures
import re
import socket
import subprocess
import sys

EXPECTED = {  # mode: (result, NAT type value, mapped IP)
    "open": (2, 0, "127.0.0.1"),
    "full-cone": (4, 1, "127.0.0.3"),
    "restricted": (5, 2, "127.0.0.3"),
    "port-restricted": (6, 3, "127.0.0.3"),
    "symmetric": (7, 4, "127.0.0.3"),
    "firewall": (8, 4, "127.0.0.1"),
    "blocked": (3, 5, "0.0.0.0"),
}

LINE = re.compile(r"^result (\d) nat-type (\d) mapped (\S+):(\d+) hairpin ([01]) "
                  r"preserves-port ([01]) elapsed-ms (\d+)$")


def free_port_pairs(count):
    """`count` ports P whose P + 1 is free too, held until all are chosen."""
    held, ports = [], []
    while len(ports) < count:
        first = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        first.bind(("0.0.0.0", 0))
        port = first.getsockname()[1]
        second = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            second.bind(("0.0.0.0", port + 1))
        except OSError:
            first.close()
            second.close()
            continue
        held += [first, second]
        ports.append(port)
    for sock in held:
        sock.close()
    return ports


def run(cli, server_class, mode, source_port):
    with server_class(ports=(0, 0), mode=mode) as server:
        output = subprocess.run(
            [cli, "nat-test", f"127.0.0.1:{server.ports[0]}", "--source-port", str(source_port),
             "--foreign-address", "127.0.0.3"],
            capture_output=True, text=True, timeout=60, check=False)
    return mode, source_port, output


def check(mode, source_port, output):
    match = LINE.match(output.stdout.strip())
    if output.returncode != 0 or match is None:
        return f"{mode}: exit {output.returncode}, output {output.stdout!r} {output.stderr!r}"
    result, nat_type, mapped, port, hairpin, preserves, _ = match.groups()
    answered = mode != "blocked"
    got = (int(result), int(nat_type), mapped)
    if got != EXPECTED[mode]:
        return f"{mode}: got {got}, expected {EXPECTED[mode]}"
    if int(port) != (source_port if answered else 0) or hairpin != preserves or \
            (hairpin == "1") != answered:
        return f"{mode}: unexpected mapped port or flags: {output.stdout.strip()}"
    return None


def loopback_only(server_class):
    """The server refuses any address outside 127.0.0.0/8, since clients send to what it
    reports."""
    failures = []
    for arguments in ({"addresses": ("10.0.0.1", "127.0.0.2")},
                      {"public_address": "192.0.2.1"}):
        try:
            server_class(ports=(0, 0), **arguments)
            failures.append(f"the server accepted {arguments}")
        except ValueError:
            pass
    return failures


def main():
    cli, source_dir = sys.argv[1], sys.argv[2]
    sys.path.insert(0, source_dir)
    from testbed.stun_server import StunServer  # pylint: disable=import-outside-toplevel

    ports = free_port_pairs(len(EXPECTED))
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(EXPECTED)) as pool:
        runs = [pool.submit(run, cli, StunServer, mode, port) for mode, port in zip(EXPECTED, ports)]
        failures = [failure for failure in (check(*r.result()) for r in runs) if failure]
    failures += loopback_only(StunServer)
    for failure in failures:
        print(failure)
    usage = subprocess.run([cli, "nat-test", "127.0.0.1", "--source-port", "x"],
                           capture_output=True, timeout=10, check=False)
    if usage.returncode != 2:
        failures.append("a wrong argument did not exit with 2")
        print(failures[-1])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
