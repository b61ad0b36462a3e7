#!/usr/bin/env python3
"""A small anonymous FTP server for the downloader's tests (active mode only).

Serves the files under ROOT read-only on 127.0.0.1 at a free port, prints the port on
its first line of output and serves until terminated or its lifetime ends. Only the user
"anonymous" may log in. Data connections are active (PORT or EPRT, to loopback only);
passive mode is refused. TYPE A sends line ends as CR LF, TYPE I the bytes as stored.
A file whose name starts with "wrongsize-" is reported 5 bytes larger than it is. Every
command received is appended to the --log file, one per line.
"""

import argparse
import os
import socket
import sys
import threading
import time


class Session:
    def __init__(self, connection, root, log):
        self.connection = connection
        self.reader = connection.makefile("rb")
        self.root = os.path.realpath(root)
        self.log = log
        self.cwd = "/"
        self.user = None
        self.logged_in = False
        self.binary = False
        self.data_address = None

    def reply(self, text):
        self.connection.sendall(text.encode("utf-8") + b"\r\n")

    def local_path(self, name):
        virtual = os.path.normpath(os.path.join(self.cwd, name))
        path = os.path.realpath(os.path.join(self.root, virtual.lstrip("/")))
        if path != self.root and not path.startswith(self.root + os.sep):
            return None
        return path

    def run(self):
        self.reply("220 test server ready")
        while True:
            line = self.reader.readline()
            if not line:
                return
            line = line.decode("utf-8", "replace").rstrip("\r\n")
            if self.log:
                with open(self.log, "a", encoding="utf-8") as log:
                    log.write(line + "\n")
            verb, _, argument = line.partition(" ")
            verb = verb.upper()
            if verb == "QUIT":
                self.reply("221 bye")
                return
            handler = getattr(self, "do_" + verb, None)
            if handler is None:
                self.reply("502 not implemented")
            elif not self.logged_in and verb not in ("USER", "PASS"):
                self.reply("530 not logged in")
            else:
                handler(argument)

    def do_USER(self, argument):
        self.user = argument
        if argument == "anonymous":
            self.reply("331 any password")
        else:
            self.reply("530 anonymous only")

    def do_PASS(self, argument):
        if self.user == "anonymous":
            self.logged_in = True
            self.reply("230 logged in")
        else:
            self.reply("530 anonymous only")

    def do_PWD(self, argument):
        self.reply('257 "%s"' % self.cwd)

    def do_CWD(self, argument):
        path = self.local_path(argument)
        if path and os.path.isdir(path):
            self.cwd = "/" + os.path.relpath(path, self.root).replace(os.sep, "/").lstrip(".")
            self.reply("250 ok")
        else:
            self.reply("550 no such folder")

    def do_TYPE(self, argument):
        self.binary = argument.upper().startswith("I")
        self.reply("200 type set")

    def do_REST(self, argument):
        self.reply("350 restart at %s" % argument)

    def file_bytes(self, argument):
        path = self.local_path(argument)
        if not path or not os.path.isfile(path):
            return None, None
        with open(path, "rb") as stored:
            data = stored.read()
        return os.path.basename(path), data

    def do_SIZE(self, argument):
        name, data = self.file_bytes(argument)
        if data is None:
            self.reply("550 no such file")
            return
        extra = 5 if name.startswith("wrongsize-") else 0
        self.reply("213 %d" % (len(data) + extra))

    def set_data_address(self, host, port):
        if not host.startswith("127."):
            self.reply("500 loopback only")
            return
        self.data_address = (host, port)
        self.reply("200 ok")

    def do_PORT(self, argument):
        numbers = argument.split(",")
        if len(numbers) != 6:
            self.reply("501 bad address")
            return
        self.set_data_address(".".join(numbers[:4]), int(numbers[4]) * 256 + int(numbers[5]))

    def do_EPRT(self, argument):
        parts = argument.split(argument[:1]) if argument else []
        if len(parts) < 4 or parts[1] != "1":
            self.reply("522 IPv4 only")
            return
        self.set_data_address(parts[2], int(parts[3]))

    def do_PASV(self, argument):
        self.reply("502 active mode only")

    def do_EPSV(self, argument):
        self.reply("502 active mode only")

    def do_RETR(self, argument):
        name, data = self.file_bytes(argument)
        if data is None:
            self.reply("550 no such file")
            return
        if self.data_address is None:
            self.reply("425 use PORT first")
            return
        if not self.binary:
            data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        self.reply("150 opening data connection")
        try:
            with socket.create_connection(self.data_address, timeout=10) as channel:
                channel.sendall(data)
        except OSError:
            self.reply("425 cannot open data connection")
            return
        finally:
            self.data_address = None
        self.reply("226 transfer complete")


def serve(listener, root, log):
    while True:
        connection, _ = listener.accept()
        connection.settimeout(60)

        def run(connection=connection):
            with connection:
                try:
                    Session(connection, root, log).run()
                except OSError:
                    pass

        threading.Thread(target=run, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--log")
    parser.add_argument("--lifetime", type=float, default=120.0)
    options = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    threading.Thread(target=serve, args=(listener, options.root, options.log),
                     daemon=True).start()
    time.sleep(options.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
