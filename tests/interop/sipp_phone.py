#!/usr/bin/env python3
"""`dialer-cli phone` against sipp as its proxy and peer, every exchange driven through
the phone's standard input and checked on both sides: sipp checks the fields and digests
of what the phone sends and ends with status 0, the phone prints the events the window
would get. Scenarios where sipp acts as the server start first and the phone sends to
it; where sipp calls, the phone starts first on a known port. Every process is ended
before the script ends; each step is bounded in time.
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
sys.path.insert(0, HERE)

from sipp_uas import SIPP_SECONDS, check_proxy_digest, free_udp_port, wait_until_bound  # noqa: E402

USER, PIN = "1001", "secret"


class Case:
    def __init__(self, name, scenario, drive, sipp_calls=False, keys=(), check=None):
        self.name, self.scenario, self.drive = name, scenario, drive
        self.sipp_calls, self.keys, self.check = sipp_calls, keys, check


def register_and_quit(phone):
    phone.send(f"register {USER}")
    phone.send("wait 500")


def place_call_hung_up_by_callee(phone):
    phone.send("call 5551234")
    phone.expect("event 180")
    phone.expect("event 183")
    phone.expect("event 200")
    phone.expect("event 1000")
    phone.expect("event 2005")


def refused(status):
    def drive(phone):
        phone.send("call 5551234")
        phone.expect(f"event {status}")
    return drive


def answer_then_far_end_hangs_up(phone):
    phone.expect("event 3000")
    phone.send("answer")
    phone.expect("event 200")
    phone.expect("event 1000")
    phone.expect("event 2005")


def far_end_cancels(phone):
    phone.expect("event 3000")
    phone.expect("event 2002")
    phone.expect("event 2005")


def voice_mail(phone):
    phone.send(f"register {USER}")
    phone.expect("event 2003")


CASES = [
    Case("registrar", "uas_register.xml", register_and_quit),
    Case("callee hangs up", "phone_uas_call.xml", place_call_hung_up_by_callee,
         check=lambda messages: check_proxy_digest(messages, USER, PIN)),
    Case("busy", "phone_uas_busy.xml", refused(486)),
    Case("not found", "phone_uas_not_found.xml", refused(404)),
    Case("caller hangs up", "phone_uac_call.xml", answer_then_far_end_hangs_up, sipp_calls=True),
    Case("caller cancels", "phone_uac_cancel.xml", far_end_cancels, sipp_calls=True),
    Case("voice mail", "phone_notify.xml", voice_mail),
]


def run_case(sipp, case, workdir, audio):
    from phone_driver import Phone

    sipp_port = free_udp_port()
    phone_port = free_udp_port()
    log = os.path.join(workdir, case.scenario + "-" + case.name.replace(" ", "_"))
    command = [sipp, "-sf", os.path.join(HERE, case.scenario), "-i", "127.0.0.1",
               "-mi", "127.0.0.1", "-p", str(sipp_port), "-m", "1", "-nostdin",
               "-timeout", str(SIPP_SECONDS), "-timeout_error", "-recv_timeout", "10000",
               "-trace_err", "-error_file", log + ".errors",
               "-trace_msg", "-message_file", log + ".messages"]
    # The phone's port, for requests sipp sends to it while acting as the server.
    command += ["-key", "phone_port", str(phone_port)]
    if case.keys:
        command += ["-key", *case.keys]
    if case.sipp_calls:
        command += ["-s", USER, f"127.0.0.1:{phone_port}"]
    phone = None
    server = None
    ok = False
    problem = ""
    try:
        if not case.sipp_calls:
            server = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, cwd=workdir)
            if not wait_until_bound(server, sipp_port):
                raise AssertionError("sipp did not start listening")
        phone = Phone("--proxy", f"127.0.0.1:{sipp_port}", "--local-port", str(phone_port),
                      "--user", USER, "--pin", PIN, "--rtp", "24000-24100", "--codec", "1",
                      "--audio", audio, name=case.name)
        if case.sipp_calls:
            server = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, cwd=workdir)
        case.drive(phone)
        phone_status = phone.quit()
        server_status = server.wait(timeout=SIPP_SECONDS + 5)
        ok = phone_status == 0 and server_status == 0
        problem = f"phone exit {phone_status}, sipp exit {server_status}"
        if ok and case.check:
            with open(log + ".messages", errors="replace") as text:
                found = case.check(text.read())
            if found:
                ok, problem = False, found
    except (AssertionError, subprocess.TimeoutExpired) as failure:
        problem = str(failure)
    finally:
        if phone is not None:
            phone.close()
        if server is not None and server.poll() is None:
            server.kill()
            server.wait()
    print(f"--- {case.name}: {'ok' if ok else 'FAILED'} ({problem})")
    if not ok:
        if phone is not None:
            print("phone printed:", phone.seen, "\nphone errors:", phone.errors)
        for suffix in (".errors", ".messages"):
            if os.path.exists(log + suffix):
                with open(log + suffix, errors="replace") as text:
                    print(f"--- {suffix}\n{text.read()[-6000:]}")
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sipp", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--audio", default="null")
    parser.add_argument("--only", help="run the cases whose name contains this text")
    options = parser.parse_args()
    os.environ["DIALER_CLI"] = options.cli
    cases = [case for case in CASES
             if not options.only or options.only in case.name]
    with tempfile.TemporaryDirectory() as workdir:
        results = [run_case(options.sipp, case, workdir, options.audio) for case in cases]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
