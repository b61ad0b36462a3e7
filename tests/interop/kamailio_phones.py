#!/usr/bin/env python3
"""`dialer-cli phone` behind Kamailio, a standard registrar and record-routing proxy,
started here on 127.0.0.1 on a free port with the configuration of this folder
(in-memory location table, digest authentication, a 10 s longest expiry).

Scenarios: a phone registers, refreshes twice and un-registers (the location table shows
it bound, then not); two phones call each other with voice from WAV files, each side
hanging up in turn, and a call cancelled before the answer; a phone and baresip call each
other both ways with voice. Every process is ended before the script ends and every step
is bounded in time.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
sys.path.insert(0, HERE)

import phone_driver  # noqa: E402
from phone_driver import Phone  # noqa: E402
from sipp_uas import free_udp_port  # noqa: E402
from tones import TONE_A, TONE_B, tone_heard, write_tone  # noqa: E402

# PINs that no hexadecimal digest or identifier can contain, so the traces can be
# searched for them.
ACCOUNTS = {"1001": "pin-Kq2468", "1002": "pin-Wz1357", "1003": "pin-Jx8642"}
START_SECONDS = 10


def wait_for(condition, what, seconds=10.0):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"no {what} within {seconds} s")
        time.sleep(0.1)


class Kamailio:
    """Kamailio in the foreground in a folder of its own, on a free port."""

    def __init__(self, executable, folder):
        self.folder = folder
        shutil.copy(os.path.join(HERE, "kamailio.cfg"), folder)
        with open(os.path.join(folder, "accounts.cfg"), "w") as accounts:
            accounts.write("route[PASSWORD] {\n    $var(password) = \"-\";\n")
            for user, pin in ACCOUNTS.items():
                accounts.write(f"    if ($au == \"{user}\") {{ $var(password) = \"{pin}\"; }}\n")
            accounts.write("}\n")
        self.log_path = os.path.join(folder, "kamailio.log")
        self.process = None
        for _ in range(5):  # the port chosen may be taken before Kamailio binds it
            self.port = free_udp_port()
            with open(os.path.join(folder, "listen.cfg"), "w") as listen:
                listen.write(f"listen=udp:127.0.0.1:{self.port}\n")
            with open(self.log_path, "w") as log:
                self.process = subprocess.Popen(
                    [executable, "-f", os.path.join(folder, "kamailio.cfg"), "-DD", "-E",
                     "-w", folder, "-Y", folder, "-P", os.path.join(folder, "kamailio.pid"),
                     "-m", "32", "-M", "8"],
                    cwd=folder, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
            if self._answers():
                return
            self.stop()
        raise AssertionError("Kamailio did not start: " + self.log()[-3000:])

    def _answers(self):
        end = time.monotonic() + START_SECONDS
        while time.monotonic() < end and self.process.poll() is None:
            if self.bound("0") is not None:
                return True
            time.sleep(0.1)
        return False

    def bound(self, number):
        """Whether the location table binds `number` (None when Kamailio does not answer)."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.bind(("127.0.0.1", 0))
            sock.settimeout(0.5)
            port = sock.getsockname()[1]
            query = (f"OPTIONS sip:bound-{number}@127.0.0.1:{self.port} SIP/2.0\r\n"
                     f"Via: SIP/2.0/UDP 127.0.0.1:{port};branch=z9hG4bK{time.monotonic_ns()}\r\n"
                     f"From: <sip:test@127.0.0.1>;tag=t\r\nTo: <sip:bound-{number}@127.0.0.1>\r\n"
                     f"Call-ID: {time.monotonic_ns()}@127.0.0.1\r\nCSeq: 1 OPTIONS\r\n"
                     "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n")
            sock.sendto(query.encode(), ("127.0.0.1", self.port))
            try:
                answer = sock.recv(4096).decode(errors="replace")
            except socket.timeout:
                return None
        return answer.startswith("SIP/2.0 200")

    def log(self):
        with open(self.log_path, errors="replace") as text:
            return text.read()

    def requests(self, method):
        """(source, CSeq) of every request of `method` Kamailio received."""
        return re.findall(rf"request {method} \S+ from (\S+) cseq (\d+)", self.log())

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Case:
    def __init__(self, kamailio, folder, baresip):
        self.kamailio, self.folder, self.baresip = kamailio, folder, baresip
        self.proxy = f"127.0.0.1:{kamailio.port}"
        self.tones = {}
        for name, frequency in (("a", TONE_A), ("b", TONE_B)):
            self.tones[name] = os.path.join(folder, f"tone-{name}.wav")
            write_tone(self.tones[name], frequency, seconds=30.0)

    def phone(self, user, number, tone, tag, registered=True, trace=None):
        heard = os.path.join(self.folder, f"{tag}-{number}-heard.wav")
        local_port = free_udp_port()
        rtp = free_udp_port() // 2 * 2
        options = ["--proxy", self.proxy, "--local-port", str(local_port),
                   "--user", user, "--pin", ACCOUNTS[user], "--rtp", f"{rtp}-{rtp + 8}",
                   "--codec", "2", "--audio", f"file:{self.tones[tone]}:{heard}"]
        if trace:
            options += ["--sip-trace", trace]
        phone = Phone(*options, name=f"{tag}-{number}")
        phone.port = local_port
        if registered:
            phone.send(f"register {number}")
            wait_for(lambda: self.kamailio.bound(number), f"binding of {number}")
        return phone, heard


def failures(phone):
    """Failure events the phone printed (status codes of refused requests)."""
    return [line for line in phone.seen if re.fullmatch(r"event [3-6]\d\d", line)]


def check_trace(path, pin, local_port, kamailio_port, methods):
    """The trace holds what went each way and never the PIN."""
    with open(path, errors="replace") as file:
        trace = file.read()
    assert pin not in trace, "the PIN is in the SIP trace"
    # The phone's socket is bound to every address: its own side shows as 0.0.0.0.
    local, proxy = rf"[\d.]+:{local_port}", rf"127\.0\.0\.1:{kamailio_port}"
    for method in methods:
        assert re.search(rf"Z sent {local} -> {proxy} \d+ bytes\n{method} ", trace), method
    assert re.search(rf"Z received {proxy} -> {local} \d+ bytes\nSIP/2.0 401 ", trace)


def register_refresh_unregister(case):
    trace = os.path.join(case.folder, "register.trace")
    phone, _ = case.phone("1001", "2001", "a", "register", trace=trace)
    try:
        # The registrar grants 10 s: the binding outlives two expiries only when the
        # phone refreshes it, each refresh answering the registrar's challenge again.
        for _ in range(2):
            time.sleep(9.5)
            assert case.kamailio.bound("2001"), "the binding lapsed"
        time.sleep(1.5)
        source = f"127.0.0.1:{phone.port}"
        cseqs = [int(cseq) for origin, cseq in case.kamailio.requests("REGISTER")
                 if origin == source]
        assert len(cseqs) >= 6, f"REGISTERs {cseqs}"
        assert cseqs == sorted(set(cseqs)), f"CSeqs not rising: {cseqs}"
        phone.send("unregister")
        wait_for(lambda: case.kamailio.bound("2001") is False, "the binding removed", 3.0)
        assert phone.quit() == 0
        assert not failures(phone), failures(phone)
        check_trace(trace, ACCOUNTS["1001"], phone.port, case.kamailio.port, ["REGISTER"])
    finally:
        phone.close()


def call_and_hang_up(caller, callee, callee_number, ender):
    caller.send(f"call {callee_number}")
    callee.expect("event 3000")
    callee.send("answer")
    callee.expect("event 200")
    caller.expect("event 200")
    time.sleep(2.5)
    other = callee if ender is caller else caller
    ender.send("hangup")
    ender.expect("event 1000")
    other.expect("event 1000")
    other.expect("event 2005")
    ender.expect("event 2001")


def two_phones(case):
    a, heard_by_a = case.phone("1001", "2001", "a", "calls")
    # The trace also by the variable of the environment.
    trace = os.path.join(case.folder, "calls.trace")
    os.environ["DIALER_SIP_TRACE"] = trace
    try:
        b, heard_by_b = case.phone("1002", "2002", "b", "calls")
    finally:
        del os.environ["DIALER_SIP_TRACE"]
    try:
        # The callee hangs up (its BYE built from the INVITE it answered), then the caller.
        call_and_hang_up(a, b, "2002", ender=b)
        call_and_hang_up(b, a, "2001", ender=b)
        call_and_hang_up(a, b, "2002", ender=a)
        # Cancelled before the answer.
        a.send("call 2002")
        b.expect("event 3000")
        a.expect("event 180")
        a.send("hangup")
        a.expect("event 2000")
        b.expect("event 2002")
        b.expect("event 2005")
        a.expect("event 2001")  # the 487 that ends the INVITE ends the call quietly
        assert a.quit() == 0 and b.quit() == 0
        heard = (tone_heard(heard_by_b, TONE_A, TONE_B), tone_heard(heard_by_a, TONE_B, TONE_A))
        # The speaker file holds the last call (2.5 s): the far end's tone in most of it.
        assert min(heard) >= 1.5, f"seconds of the far tone heard at 2002 and 2001: {heard}"
        assert not failures(a) + failures(b), failures(a) + failures(b)
        check_trace(trace, ACCOUNTS["1002"], b.port, case.kamailio.port,
                    ["REGISTER", "INVITE", "ACK", "BYE"])
    finally:
        a.close()
        b.close()


class Baresip:
    """baresip registered as 3001 (auth user 1003), answering by itself, playing a tone
    from a WAV file and keeping what it hears in WAV files; driven by its console."""

    NUMBER, USER = "3001", "1003"

    def __init__(self, executable, case, tone):
        self.folder = os.path.join(case.folder, "baresip")
        os.makedirs(self.folder)
        rtp = free_udp_port() // 2 * 2
        config = {
            "poll_method": "poll",
            "net_interface": "127.0.0.1",
            "sip_listen": f"127.0.0.1:{free_udp_port()}",
            "rtp_ports": f"{rtp}-{rtp + 8}",
            "audio_player": "alsa,null",
            "audio_alert": "alsa,null",
            "audio_source": f"aufile,{tone}",
            "module_path": "/usr/lib/baresip/modules",
            "snd_path": self.folder,
        }
        modules = ["stdio.so", "g711.so", "aufile.so", "alsa.so", "sndfile.so"]
        with open(os.path.join(self.folder, "config"), "w") as file:
            for key, value in config.items():
                file.write(f"{key}\t{value}\n")
            for module in modules:
                file.write(f"module\t{module}\n")
            file.write("module_app\taccount.so\nmodule_app\tmenu.so\n")
        with open(os.path.join(self.folder, "accounts"), "w") as file:
            file.write(f"<sip:{self.NUMBER}@127.0.0.1:{case.kamailio.port}>;"
                       f"auth_user={self.USER};auth_pass={ACCOUNTS[self.USER]};"
                       "answermode=auto;regint=60\n")
        self.log = open(os.path.join(self.folder, "output.log"), "w")
        self.process = subprocess.Popen([executable, "-f", self.folder], cwd=self.folder,
                                        stdin=subprocess.PIPE, stdout=self.log,
                                        stderr=subprocess.STDOUT, text=True)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def heard(self):
        """The WAV files of what baresip decoded, one a call."""
        return sorted(os.path.join(self.folder, name) for name in os.listdir(self.folder)
                      if name.startswith("dump-") and name.endswith("-dec.wav"))

    def output(self):
        with open(os.path.join(self.folder, "output.log"), errors="replace") as text:
            return text.read()

    def stop(self):
        if self.process.poll() is None:
            try:
                self.send("/quit")
                self.process.wait(timeout=5)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.process.stdin.close()
        self.log.close()


def phone_and_baresip(case):
    if not case.baresip:
        raise AssertionError("no baresip given")
    far = Baresip(case.baresip, case, case.tones["b"])
    a = None
    try:
        wait_for(lambda: case.kamailio.bound(Baresip.NUMBER), "binding of baresip")
        a, heard_by_a = case.phone("1001", "2001", "a", "baresip")
        # The phone calls; baresip answers by itself; the phone hangs up.
        a.send(f"call {Baresip.NUMBER}")
        a.expect("event 200")
        time.sleep(2.5)
        a.send("hangup")
        a.expect("event 1000")
        a.expect("event 2001")
        # baresip calls; the phone answers; baresip hangs up.
        far.send(f"/dial sip:2001@127.0.0.1:{case.kamailio.port}")
        a.expect("event 3000")
        a.send("answer")
        a.expect("event 200")
        time.sleep(2.5)
        far.send("/hangup")
        a.expect("event 1000")
        a.expect("event 2005")
        assert a.quit() == 0
        assert not failures(a), failures(a)
        far.stop()
        heard = [tone_heard(path, TONE_A, TONE_B) for path in far.heard()]
        assert len(heard) == 2 and min(heard) >= 1.5, f"seconds of the phone's tone: {heard}"
        assert tone_heard(heard_by_a, TONE_B, TONE_A) >= 1.5, "baresip's tone at the phone"
    except AssertionError:
        print(far.output()[-6000:])
        raise
    finally:
        if a is not None:
            a.close()
        far.stop()


CASES = [
    ("register, refresh, un-register", register_refresh_unregister),
    ("two phones", two_phones),
    ("a phone and baresip", phone_and_baresip),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kamailio", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--baresip")
    parser.add_argument("--only", help="run the cases whose name contains this text")
    options = parser.parse_args()
    phone_driver.DIALER_CLI = options.cli
    results = []
    with tempfile.TemporaryDirectory() as folder:
        kamailio = Kamailio(options.kamailio, folder)
        try:
            case = Case(kamailio, folder, options.baresip)
            for name, run in CASES:
                if options.only and options.only not in name:
                    continue
                started = time.monotonic()
                try:
                    run(case)
                    results.append(True)
                    print(f"--- {name}: ok ({time.monotonic() - started:.1f} s)")
                except AssertionError as failure:
                    results.append(False)
                    print(f"--- {name}: FAILED ({failure})")
                    print(kamailio.log()[-8000:])
        finally:
            kamailio.stop()
    return 0 if results and all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
