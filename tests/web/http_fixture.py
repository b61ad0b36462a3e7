#!/usr/bin/env python3
"""A local HTTP (or HTTPS) server for the downloader's tests.

Listens on 127.0.0.1 at a free port, prints the port on its first line of output and
serves until it is terminated or its lifetime ends. Each path gives one behaviour:

  /body       200, Content-Length, 100 KB of every byte value in turn
  /nolength   200, no Content-Length, the same bytes; the connection close ends the body
  /empty      200, Content-Length 0
  /missing    404 with a small HTML page
  /error      500 with a small HTML page
  /long       Content-Length 5, then 20 bytes
  /short      Content-Length 100, then 10 bytes and the connection dropped
  /nothing    the connection closed without an answer
  /garbage    a line that is not HTTP, then the connection closed
  /slow       Content-Length 100000, then one byte every 200 ms (bounded)
  /echo       200, the request target exactly as received
  /redirect   302 to the URL given after "?to="

With --tls DIR, a self-signed certificate for 127.0.0.1 is made in DIR (cert.pem,
key.pem) with the openssl command and the server speaks TLS.
"""

import argparse
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BODY = bytes(range(256)) * 400
PAGE = b"<html><body><h1>Not here</h1></body></html>"


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_body(self, status, body, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def drop(self):
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.close_connection = True

    def do_GET(self):
        route, _, query = self.path.partition("?")
        if route == "/body":
            self.send_body(200, BODY, len(BODY))
        elif route == "/nolength":
            self.send_body(200, BODY)
            self.drop()
        elif route == "/empty":
            self.send_body(200, b"", 0)
        elif route == "/missing":
            self.send_body(404, PAGE, len(PAGE))
        elif route == "/error":
            self.send_body(500, PAGE, len(PAGE))
        elif route == "/long":
            self.send_body(200, b"0123456789abcdefghij", 5)
            self.drop()
        elif route == "/short":
            self.send_body(200, b"0123456789", 100)
            self.drop()
        elif route == "/nothing":
            self.drop()
        elif route == "/garbage":
            self.wfile.write(b"this is not an answer\r\n\r\n")
            self.wfile.flush()
            self.drop()
        elif route == "/slow":
            self.send_body(200, b"s", 100000)
            for _ in range(100):
                time.sleep(0.2)
                try:
                    self.wfile.write(b"s")
                    self.wfile.flush()
                except OSError:
                    return
            self.drop()
        elif route == "/echo":
            target = self.path.encode("iso-8859-1")
            self.send_body(200, target, len(target))
        elif route == "/redirect" and query.startswith("to="):
            self.send_response(302)
            self.send_header("Location", query[3:])
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_body(400, PAGE, len(PAGE))


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    return cert, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", metavar="DIR")
    parser.add_argument("--lifetime", type=float, default=120.0)
    options = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if options.tls:
        cert, key = make_certificate(options.tls)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    time.sleep(options.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
