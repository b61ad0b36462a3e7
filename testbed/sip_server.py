"""The service's SIP side on UDP: registrar, proxy, echo test number and NOTIFY sender.

Registration: REGISTER is challenged with 401 and, with valid credentials of the account
that owns the number, answered 200 with the granted expiry; the number is then bound to
the address and port the request came from.

Calls: INVITE is challenged with 407. An authenticated INVITE goes to the echo test
number, is refused (404 unknown, 480 not registered, 486 busy), or is routed: the proxy
answers 100 and relays every later request and response of that Call-ID between the two
legs, each leg addressed by the address its datagrams come from. Forwarded requests get a
Via of the proxy on top, which is taken off their responses again. ACKs of the proxy's
own final responses (the dialer acknowledges its 401 and 407 as well) end here.

Everything runs on one thread; the control interface calls in under the same lock.
"""

import collections
import secrets
import selectors
import socket
import sys
import threading
import time
import traceback

from .billing import charge_call
from .config import HOST
from .digest import FORBIDDEN, OK, STALE, DigestAuthority, md5_hex
from .echo_number import EchoNumber
from .faults import SipFaults
from .registrar import Registrar
from .scheduler import Scheduler
from .sip_call import MAX_RETRANSMITS, T1, T2, Call, endpoint, new_tag
from .sip_message import (
    SipError,
    SipMessage,
    SipUri,
    first_via,
    name_addr_params,
    name_addr_uri,
    remove_first_via,
    tag_of,
    uri_user,
)
from .udp import bound_socket

BRANCH_PREFIX = "z9hG4bK-tb"
ALLOW = "INVITE, ACK, CANCEL, BYE, OPTIONS, NOTIFY, INFO"
MAX_CALLS = 500
MAX_REMEMBERED = 2000
MAX_DATAGRAM = 65535

REASONS = {
    100: "Trying",
    180: "Ringing",
    200: "OK",
    400: "Bad Request",
    401: "Unauthorized",
    403: "Forbidden",
    404: "Not Found",
    405: "Method Not Allowed",
    407: "Proxy Authentication Required",
    480: "Temporarily Unavailable",
    481: "Call/Transaction Does Not Exist",
    483: "Too Many Hops",
    486: "Busy Here",
    487: "Request Terminated",
    488: "Not Acceptable Here",
}


class SipServer:
    def __init__(self, config: dict, accounts, log, clock=time.monotonic):
        sip, echo = config["sip"], config["echo"]
        self._wanted_port = sip["port"]
        self.port = 0
        self.accounts = accounts
        self.log = log
        self.busy_numbers = set(sip["busy_numbers"])
        self.echo_number = echo["number"]
        self.answer_delay = float(echo["answer_delay"])
        self.echo_rtp_port = 0
        self.faults = SipFaults()
        self.registrar = Registrar(clock, sip["max_expiry"])
        self.digest = DigestAuthority(sip["realm"], sip["nonce_lifetime"], clock)
        self._clock = clock
        self._scheduler = Scheduler(clock)
        self._echo = EchoNumber(self)
        self._lock = threading.RLock()
        self._calls = collections.OrderedDict()
        self._local_finals = collections.OrderedDict()  # (Call-ID, CSeq) answered here
        self._notifies = collections.OrderedDict()
        self._socket = None
        self._wake_reader = self._wake_writer = None
        self._thread = None
        self._stopping = threading.Event()

    # -- life ----------------------------------------------------------------------------
    def start(self) -> int:
        self._socket = bound_socket(self._wanted_port)
        self.port = self._socket.getsockname()[1]
        self._wake_reader, self._wake_writer = socket.socketpair()
        self._wake_reader.setblocking(False)
        self._thread = threading.Thread(target=self._run, name="sip", daemon=True)
        self._thread.start()
        return self.port

    def stop(self) -> None:
        self._stopping.set()
        self.wake()
        if self._thread is not None:
            self._thread.join(timeout=2)
        for sock in (self._socket, self._wake_reader, self._wake_writer):
            if sock is not None:
                sock.close()

    def wake(self) -> None:
        """Makes the loop look at its timers again (after a change from another thread)."""
        if self._wake_writer is not None:
            try:
                self._wake_writer.send(b"x")
            except OSError:
                pass

    def _run(self) -> None:
        selector = selectors.DefaultSelector()
        selector.register(self._socket, selectors.EVENT_READ)
        selector.register(self._wake_reader, selectors.EVENT_READ)
        try:
            while not self._stopping.is_set():
                try:
                    self._turn(selector)
                except Exception:  # one bad message or timer must not end the service
                    traceback.print_exc()
        finally:
            selector.close()

    def _turn(self, selector) -> None:
        with self._lock:
            delay = self._scheduler.next_delay()
        timeout = 0.5 if delay is None else min(delay, 0.5)
        for key, _ in selector.select(timeout):
            if key.fileobj is self._wake_reader:
                self._drain(self._wake_reader)
            else:
                self._read_datagrams()
        with self._lock:
            self._scheduler.run_due()

    @staticmethod
    def _drain(sock) -> None:
        try:
            while sock.recv(4096):
                pass
        except OSError:
            pass

    def _read_datagrams(self) -> None:
        for _ in range(100):
            try:
                data, source = self._socket.recvfrom(MAX_DATAGRAM)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            with self._lock:
                verdict, delay = self.faults.decide("in")
                if verdict == "drop":
                    self.log.add("sip", source=endpoint(source), dropped=True, text=_text(data))
                elif verdict == "delay":
                    self._scheduler.call_later(delay, self._handle, data, source)
                else:
                    self._handle(data, source)

    def send(self, message, address) -> None:
        data = message.to_bytes() if isinstance(message, SipMessage) else message
        verdict, delay = self.faults.decide("out")
        if verdict == "drop":
            return
        if verdict == "delay":
            self._scheduler.call_later(delay, self._send_now, data, address)
        else:
            self._send_now(data, address)

    def _send_now(self, data: bytes, address) -> None:
        try:
            self._socket.sendto(data, tuple(address))
        except OSError as error:
            print(f"testbed: SIP send to {endpoint(address)} failed: {error}", file=sys.stderr)

    # -- dispatch ------------------------------------------------------------------------
    def _handle(self, data: bytes, source) -> None:
        if not data.strip():
            return  # keep-alive
        try:
            message = SipMessage.parse(data)
        except SipError as error:
            self.log.add("sip", source=endpoint(source), error=str(error), text=_text(data))
            return
        number, cseq_method = message.cseq
        self.log.add(
            "sip",
            source=endpoint(source),
            method=message.method or cseq_method,
            status=message.status,
            call_id=message.call_id,
            cseq=number,
            text=_text(data),
        )
        if message.is_request:
            self._on_request(message, source)
        else:
            self._on_response(message, source)

    def _on_request(self, message: SipMessage, source) -> None:
        method = message.method
        call = self._calls.get(message.call_id)
        in_dialog = bool(tag_of(message.header("To") or ""))
        if method == "REGISTER":
            self._on_register(message, source)
        elif method == "ACK":
            self._on_ack(message, source, call)
        elif method == "INVITE" and not (call is not None and in_dialog):
            self._on_invite(message, source, call)
        elif call is not None:
            self._in_dialog(message, source, call)
        elif method == "OPTIONS":
            self.reply(message, source, 200, headers=[("Allow", ALLOW)])
        elif in_dialog or method in ("BYE", "CANCEL"):
            self.reply(message, source, 481)
        else:
            self.reply(message, source, 405, headers=[("Allow", ALLOW)])

    # -- responses built here ------------------------------------------------------------
    def response(self, request, status, to_tag="", headers=(), body=b"") -> SipMessage:
        """A response to the request: its Vias, From, To (tagged), Call-ID and CSeq."""
        response = SipMessage(f"SIP/2.0 {status} {REASONS.get(status, 'Unknown')}")
        for via in request.header_values("Via"):
            response.headers.append(["Via", via])
        to = request.header("To") or ""
        if to_tag and not tag_of(to):
            to = f"{to};tag={to_tag}"
        response.headers += [
            ["From", request.header("From") or ""],
            ["To", to],
            ["Call-ID", request.call_id],
            ["CSeq", request.header("CSeq") or ""],
        ]
        response.headers += [[name, value] for name, value in headers]
        response.headers.append(["Server", "testbed"])
        if body:
            response.headers.append(["Content-Type", "application/sdp"])
        response.body = body
        return response

    def reply(self, request, source, status, headers=(), to_tag="") -> None:
        """A final answer made here; an INVITE's is remembered so its ACK ends here."""
        to_tag = to_tag or new_tag()
        if request.method == "INVITE" and status >= 200:
            self._remember(self._local_finals, (request.call_id, request.cseq[0]), True)
        self.send(self.response(request, status, to_tag, headers), source)

    @staticmethod
    def _remember(table, key, value) -> None:
        table[key] = value
        while len(table) > MAX_REMEMBERED:
            table.popitem(last=False)

    # -- registration --------------------------------------------------------------------
    def _password_of(self, user: str):
        account = self.accounts.by_user(user) if user else None
        return account["pin"] if account else None

    def _on_register(self, message, source) -> None:
        user = uri_user(message.header("To") or "")
        verdict, auth_user = self.digest.check(
            message.header("Authorization"), "REGISTER", self._password_of
        )
        if verdict == STALE:
            self.reply(message, source, 401, [("WWW-Authenticate", self.digest.challenge())])
            return
        account = self.accounts.by_user(auth_user) if verdict == OK else None
        numbers = account["dids"] + [account["user_id"].replace("-", "")] if account else []
        if user not in numbers or account["faults"].get("register_forbidden"):
            self.reply(message, source, 403)
            return
        contacts = message.header_values("Contact")
        headers = []
        if any(contact.strip() == "*" for contact in contacts):
            self.registrar.unbind(user)
            headers.append(("Expires", "0"))
        elif not contacts:
            binding = self.registrar.lookup(user)
            if binding is not None:
                headers.append(("Contact", f"<{name_addr_uri(binding.contact)}>"))
        else:
            params = name_addr_params(contacts[0])
            requested = params.get("expires", message.header("Expires"))
            try:
                granted = self.registrar.grant(None if requested is None else int(requested))
            except ValueError:
                granted = self.registrar.grant(None)
            self.registrar.bind(
                user,
                source,
                granted,
                auth_user=auth_user,
                contact=contacts[0],
                nat=params.get("nat", ""),
                call_id=message.call_id,
                user_agent=message.header("User-Agent") or "",
            )
            if granted:
                headers.append(("Contact", f"<{name_addr_uri(contacts[0])}>;expires={granted}"))
            headers.append(("Expires", str(granted)))
        self.send(self.response(message, 200, new_tag(), headers), source)

    # -- calls ---------------------------------------------------------------------------
    def _echo_numbers(self) -> set:
        numbers = {self.echo_number}
        numbers.update(a["test_number"] for a in self.accounts.all() if a["test_number"])
        return numbers

    def _is_busy(self, number: str) -> bool:
        if number in self.busy_numbers:
            return True
        account = self.accounts.by_number(number)
        return bool(account and account["faults"].get("busy"))

    def _on_invite(self, message, source, call) -> None:
        verdict, auth_user = self.digest.check(
            message.header("Proxy-Authorization"), "INVITE", self._password_of
        )
        if verdict == STALE:
            challenge = self.digest.challenge()
            self.reply(message, source, 407, [("Proxy-Authenticate", challenge)])
            return
        if verdict == FORBIDDEN:
            self.reply(message, source, 403)
            return
        cseq = message.cseq[0]
        if call is not None and call.caller == source and call.invite_cseq == cseq:
            self._retransmitted_invite(message, call)
            return
        max_forwards = (message.header("Max-Forwards") or "70").strip()
        if max_forwards.isdigit() and int(max_forwards) <= 0:
            self.reply(message, source, 483)
            return
        try:
            number = SipUri.parse(message.uri).user
        except SipError:
            self.reply(message, source, 400)
            return
        caller_user = uri_user(message.header("From") or "") or auth_user
        if number in self._echo_numbers():
            self._echo.invite(message, source, number, caller_user)
            return
        if self._is_busy(number):
            self.reply(message, source, 486)
            return
        binding = self.registrar.lookup(number)
        if binding is None:
            self.reply(message, source, 480 if self.accounts.by_number(number) else 404)
            return
        call = Call(message.call_id, "routed", source, binding.address, caller_user, number, cseq)
        self.add_call(call)
        self.send(self.response(message, 100), source)
        self._forward(message, binding.address)

    def mark_answered(self, call: Call) -> None:
        """Talk time counts from the first answer."""
        if call.state == "answered" and call.answered_at is None:
            call.answered_at = self._clock()

    def charge(self, call: Call) -> None:
        cost = charge_call(self.accounts, call, self._clock())
        if cost:
            self.log.add("charge", call_id=call.call_id, cost=cost)

    def add_call(self, call: Call) -> None:
        self._calls.pop(call.call_id, None)
        self._calls[call.call_id] = call
        while len(self._calls) > MAX_CALLS:
            self._calls.popitem(last=False)

    def call_later(self, delay: float, action, *args):
        return self._scheduler.call_later(delay, action, *args)

    def _retransmitted_invite(self, message, call) -> None:
        if call.kind == "routed":
            self.send(self.response(message, 100), call.caller)
            self._forward(message, call.callee)
        elif call.last_response:
            self.send(call.last_response, call.caller)

    def _forward(self, message, destination) -> None:
        out = message.copy()
        if out.method == "INVITE":
            out.remove_headers("Proxy-Authorization")  # the caller's credentials stay here
        max_forwards = (out.header("Max-Forwards") or "").strip()
        if max_forwards.isdigit():
            out.set_header("Max-Forwards", str(max(0, int(max_forwards) - 1)))
        via = first_via(message)
        key = via[1].get("branch") if via and via[1].get("branch") else str(message.cseq[0])
        branch = BRANCH_PREFIX + md5_hex(f"{message.call_id}|{key}")[:16]
        out.insert_header("Via", f"SIP/2.0/UDP {HOST}:{self.port};branch={branch}")
        self.send(out, destination)

    def _on_ack(self, message, source, call) -> None:
        if call is None or (message.call_id, message.cseq[0]) in self._local_finals:
            return
        if call.kind == "echo":
            call.acked = True
            return
        destination = call.other_side(source)
        if destination is not None:
            self._forward(message, destination)

    def _in_dialog(self, message, source, call) -> None:
        if call.kind == "echo":
            self._echo.in_dialog(message, source, call)
            return
        destination = call.other_side(source)
        if destination is None:
            self.reply(message, source, 481)
            return
        if message.method == "BYE":
            call.state = "ending"
            self.charge(call)
        elif message.method == "CANCEL" and call.state in ("trying", "ringing"):
            call.state = "cancelling"
        self._forward(message, destination)

    def _on_response(self, message, source) -> None:
        number, method = message.cseq
        note = self._notifies.get(message.call_id)
        if note is not None and method == "NOTIFY":
            if message.status >= 200 and note["status"] is None:
                note["status"] = message.status
            return
        call = self._calls.get(message.call_id)
        if call is None or call.kind != "routed" or message.status == 100:
            return  # 100 Trying is hop by hop: the proxy sent its own
        destination = call.other_side(source)
        if destination is None:
            return
        out = message.copy()
        via = first_via(out)
        ours = via and via[0] == f"{HOST}:{self.port}"
        if ours and via[1].get("branch", "").startswith(BRANCH_PREFIX):
            remove_first_via(out)
        self._track(call, method, message.status)
        self.mark_answered(call)
        self.send(out, destination)

    @staticmethod
    def _track(call: Call, method: str, status: int) -> None:
        if method == "INVITE":
            if status < 200 and call.state == "trying":
                call.state = "ringing"
            elif 200 <= status < 300 and call.state in ("trying", "ringing", "cancelling"):
                call.state, call.status = "answered", status
            elif status >= 300 and call.state != "answered":
                call.state = "cancelled" if status == 487 else "failed"
                call.status = status
        elif method == "BYE" and status >= 200:
            call.state = "ended"

    # -- NOTIFY on demand ----------------------------------------------------------------
    def send_notify(self, user: str, event: str, body: bytes, content_type: str) -> dict:
        """Sends a NOTIFY to the registered number and repeats it until it is answered.
        Raises LookupError when the number is not registered."""
        with self._lock:
            binding = self.registrar.lookup(user)
            if binding is None:
                raise LookupError(user)
            call_id = f"{secrets.token_hex(12)}@{HOST}"
            host, port = binding.address
            notify = SipMessage(f"NOTIFY sip:{user}@{host}:{port} SIP/2.0")
            branch = BRANCH_PREFIX + secrets.token_hex(8)
            notify.headers = [
                ["Via", f"SIP/2.0/UDP {HOST}:{self.port};branch={branch}"],
                ["Max-Forwards", "70"],
                ["From", f"<sip:testbed@{HOST}:{self.port}>;tag={new_tag()}"],
                ["To", f"<sip:{user}@{HOST}>"],
                ["Call-ID", call_id],
                ["CSeq", "1 NOTIFY"],
                ["Contact", f"<sip:testbed@{HOST}:{self.port}>"],
                ["Event", event],
                ["Subscription-State", "active"],
                ["Content-Type", content_type],
            ]
            notify.body = body
            note = {
                "call_id": call_id,
                "user": user,
                "event": event,
                "address": endpoint(binding.address),
                "sends": 0,
                "status": None,
            }
            self._remember(self._notifies, call_id, note)
            self._send_notify(notify, binding.address, note, T1)
        self.wake()
        return dict(note)

    def _send_notify(self, notify, address, note, interval) -> None:
        if note["status"] is not None or note["sends"] > MAX_RETRANSMITS:
            return
        note["sends"] += 1
        self._scheduler.call_later(
            interval, self._send_notify, notify, address, note, min(2 * interval, T2)
        )
        self.send(notify, address)

    # -- control -------------------------------------------------------------------------
    def registrations(self) -> list:
        with self._lock:
            return self.registrar.bindings()

    def calls(self) -> list:
        with self._lock:
            return [call.summary() for call in self._calls.values()]

    def notifications(self) -> list:
        with self._lock:
            return [dict(note) for note in self._notifies.values()]


def _text(data: bytes) -> str:
    return data.decode("latin-1")
