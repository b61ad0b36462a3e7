#!/usr/bin/env python3
"""dialer-cli web as a whole process, against a small service on 127.0.0.1.

Usage: cli_web_test.py DIALER_CLI
Checks the request URL it prints and that the server receives, the tag lines of each
answer, the removal of the answer file, and the exit status of failures.
"""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ANSWERS = {
    "/login": b"<Answer><ErrorID>0</ErrorID><UserID>00aa</UserID><PIN>11bb</PIN>"
              b"<DIDS>15550001;15550002</DIDS><StunData>127.0.0.1:3478</StunData>"
              b"<DialerSettings>2;1;0;1</DialerSettings><Describtion></Describtion>"
              b"<Balance> 12.50</Balance><UserName>Demo User</UserName></Answer>",
    "/balance": b"<Answer><ErrorID>0</ErrorID><Balance>9.75</Balance></Answer>",
    "/rate": b"<ErrorID>0</ErrorID><Rate>0.05</Rate><TransID>7",
    "/content": b"<Answer>not read</Answer>",
}

received = []


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        received.append(self.path)
        body = ANSWERS.get(self.path.partition("?")[0])
        status = 200 if body is not None else 404
        body = body if body is not None else b"<html>missing</html>"
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def run(cli, arguments, environment):
    return subprocess.run([cli] + arguments, capture_output=True, text=True,
                          env=environment, timeout=60)


def check(condition, message):
    if not condition:
        print("FAILED:", message)
        sys.exit(1)


def decipher(cli, hex_text):
    return subprocess.run([cli, "decrypt", hex_text], capture_output=True, text=True,
                          timeout=30).stdout.strip()


def main():
    cli = sys.argv[1]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]

    with tempfile.TemporaryDirectory() as data_home:
        environment = dict(os.environ, XDG_DATA_HOME=data_home, no_proxy="*", NO_PROXY="*")
        answer_folder = os.path.join(data_home, "dialer")

        # Login: the request as printed is the request as received, credentials enciphered.
        result = run(cli, ["web", "login", "--url", base + "/login", "--user", "1001",
                           "--pin", "2468", "--agent", "A&1", "--dialer", "D 7"], environment)
        check(result.returncode == 0, "login exit %d: %s" % (result.returncode, result.stderr))
        lines = result.stdout.splitlines()
        prefix = "request " + base + "/login?strXML=<Send><Main><UserID>"
        check(lines[0].startswith(prefix), lines[0])
        check(received[-1] == lines[0][len("request " + base):], received[-1])
        document = urllib.parse.unquote(received[-1].partition("?strXML=")[2])
        user_hex = document.split("<UserID>")[1].split("</UserID>")[0]
        pin_hex = document.split("<PIN>")[1].split("</PIN>")[0]
        check(decipher(cli, user_hex) == "1001" and decipher(cli, pin_hex) == "2468", document)
        check(document.endswith("<AgentID>A&1</AgentID><DialerID>D 7</DialerID>"
                                "<Version>7.5.0.4</Version></Main></Send>"), document)
        expected = ["tag ErrorID 0", "tag Describtion absent", "tag UserID 00aa",
                    "tag PIN 11bb", "tag UpgradeType absent", "tag UpgradeData absent",
                    "tag DIDS 15550001;15550002", "tag VPNFlag absent", "tag VPNType absent",
                    "tag VPNData absent", "tag TestNumber absent",
                    "tag StunData 127.0.0.1:3478", "tag LinksData absent",
                    "tag DialerSettings 2;1;0;1", "tag PromoURL absent",
                    "tag PromoSize absent", "tag PromoTitle absent", "tag Balance  12.50",
                    "tag UserName Demo User"]
        check(lines[1:] == expected, "\n".join(lines[1:]))
        check(not os.path.exists(os.path.join(answer_folder, "login.xml")),
              "login.xml left behind")

        result = run(cli, ["web", "balance", "--url", base + "/balance", "--user", "1001",
                           "--pin", "2468"], environment)
        check(result.returncode == 0, "balance exit %d" % result.returncode)
        check(result.stdout.splitlines()[1:] ==
              ["tag Balance 9.75", "tag UserName absent", "tag ErrorID 0"], result.stdout)

        # Rate: a number with a space travels encoded; TransID without a closing tag.
        result = run(cli, ["web", "rate", "--url", base + "/rate", "--user", "1001",
                           "--pin", "2468", "--number", "+1 555&0", "--trans-id", "7",
                           "--dialer", "D7"], environment)
        check(result.returncode == 0, "rate exit %d" % result.returncode)
        check("<RequestID>139</RequestID><TransID>7</TransID>"
              "<PhoneNumber>+1%20555&0</PhoneNumber><DialerID>D7</DialerID>" in received[-1],
              received[-1])
        check(result.stdout.splitlines()[1:] ==
              ["tag ErrorID 0", "tag TransID 7", "tag Balance absent",
               "tag BalanceCurrency absent", "tag Rate 0.05", "tag Grace absent",
               "tag Description absent"], result.stdout)

        result = run(cli, ["web", "content", "--url", base + "/content", "--user", "1001",
                           "--request-id", "tone-3"], environment)
        check(result.returncode == 0 and len(result.stdout.splitlines()) == 1, result.stdout)
        check("<KeepTrans>1</KeepTrans><RequestID>tone-3</RequestID></Main><Parameters>"
              in received[-1], received[-1])

        # Failures: a refused connection and an unknown scheme exit 1, a wrong call 2.
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        closed_port = probe.getsockname()[1]
        probe.close()
        result = run(cli, ["web", "login", "--url", "http://127.0.0.1:%d/x" % closed_port],
                     environment)
        check(result.returncode == 1 and len(result.stdout.splitlines()) == 1, result.stdout)
        result = run(cli, ["web", "login", "--url", "HTTP://127.0.0.1:1/x"], environment)
        check(result.returncode == 1, "unknown scheme exit %d" % result.returncode)
        for wrong in (["web", "login"], ["web", "fetch", "--url", base],
                      ["web", "rate", "--url", base, "--trans-id", "x"]):
            check(run(cli, wrong, environment).returncode == 2, " ".join(wrong))

    server.shutdown()
    print("dialer-cli web: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
