#!/usr/bin/env python3
"""The dialer's REGISTER and INVITE against sipp acting as registrar and callee.

For each scenario of this folder, sipp runs as a user agent server on 127.0.0.1 and
dialer-cli sends the messages the SIP core builds. Both must finish successfully: sipp
checks the fields and the digest answers, dialer-cli that every request was accepted.
Every sipp process is ended before the script ends; each step is bounded in time.
"""

import argparse
import hashlib
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

SIPP_SECONDS = 20      # sipp's own global time-out
CLIENT_SECONDS = 30    # the longest a dialer-cli run may take


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def udp_port_bound(port):
    """Whether some socket is bound to 127.0.0.1:port (read from the kernel's table,
    so that looking does not take the port)."""
    wanted = f"0100007F:{port:04X}"
    with open("/proc/net/udp") as table:
        return any(line.split()[1] == wanted for line in list(table)[1:])


def wait_until_bound(server, port, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end and server.poll() is None:
        if udp_port_bound(port):
            return True
        time.sleep(0.02)
    return False


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def check_proxy_digest(messages, user, password):
    """The Proxy-Authorization answer of the log's INVITE, checked by RFC 2617 (MD5, no
    qop); None when right, else what is wrong."""
    lines = [line for line in messages.splitlines()
             if line.startswith("Proxy-Authorization:")]
    if not lines:
        return "no Proxy-Authorization sent"
    fields = dict(re.findall(r'(\w+)="([^"]*)"', lines[0]))
    ha1 = md5(f"{user}:{fields.get('realm')}:{password}")
    ha2 = md5(f"INVITE:{fields.get('uri')}")
    expected = md5(f"{ha1}:{fields.get('nonce')}:{ha2}")
    if fields.get("username") != user or fields.get("response") != expected:
        return f"digest answer {fields} does not match {expected}"
    return None


def run_case(sipp, cli, scenario, client_args, workdir, check=None):
    port = free_udp_port()
    name = os.path.splitext(os.path.basename(scenario))[0]
    log = os.path.join(workdir, name)
    server = subprocess.Popen(
        [sipp, "-sf", scenario, "-i", "127.0.0.1", "-mi", "127.0.0.1", "-p", str(port),
         "-m", "1", "-nostdin", "-timeout", str(SIPP_SECONDS), "-timeout_error",
         "-recv_timeout", "10000", "-trace_err", "-error_file", log + ".errors",
         "-trace_msg", "-message_file", log + ".messages"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=workdir)
    try:
        if not wait_until_bound(server, port):
            print(f"{name}: sipp did not start listening on 127.0.0.1:{port}")
            return False
        client = subprocess.run([cli] + client_args("127.0.0.1", str(port)),
                                capture_output=True, text=True, timeout=CLIENT_SECONDS)
        server_status = server.wait(timeout=SIPP_SECONDS + 5)
    except subprocess.TimeoutExpired as expired:
        print(f"{name}: timed out: {expired}")
        return False
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    print(f"--- {name}: dialer-cli exit {client.returncode}, sipp exit {server_status}")
    print(client.stdout, end="")
    ok = client.returncode == 0 and server_status == 0
    if ok and check:
        with open(log + ".messages", errors="replace") as text:
            problem = check(text.read())
        if problem:
            print(f"{name}: {problem}")
            ok = False
    if not ok:
        print(client.stderr, end="")
        print(server.stderr.read().decode(errors="replace") if server.stderr else "")
        for suffix in (".errors", ".messages"):
            if os.path.exists(log + suffix):
                with open(log + suffix, errors="replace") as text:
                    print(f"--- {name}{suffix}\n{text.read()}")
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sipp", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--scenarios", required=True)
    options = parser.parse_args()

    cases = [
        ("uas_register.xml",
         lambda host, port: ["sip-register", host, port, "1001", "secret"], None),
        ("uas_call.xml",
         lambda host, port: ["sip-call", host, port, "5551234", "1001", "secret"],
         lambda messages: check_proxy_digest(messages, "1001", "secret")),
    ]
    with tempfile.TemporaryDirectory() as workdir:
        results = [run_case(options.sipp, options.cli,
                            os.path.join(options.scenarios, scenario), args, workdir, check)
                   for scenario, args, check in cases]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
