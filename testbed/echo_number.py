"""The signalling of the echo test number: it rings, answers with the first codec of the
offer and the echo media port, sends its 200 again until the ACK arrives, and ends the
call on BYE or CANCEL. The media itself is RtpEcho's."""

import secrets

from . import sdp
from .config import HOST
from .sip_call import MAX_RETRANSMITS, T1, T2, Call, new_tag


class EchoNumber:
    def __init__(self, server):
        self._server = server  # SipServer: sending, responses, timers, the call table

    def invite(self, message, source, number: str, caller_user: str) -> None:
        server = self._server
        offer = sdp.parse_offer(message.body) if message.body else None
        session = secrets.randbelow(1 << 30)
        answer = sdp.answer(offer, HOST, server.echo_rtp_port, session) if offer else None
        if answer is None:
            server.reply(message, source, 488)
            return
        call = Call(message.call_id, "echo", source, None, caller_user, number, message.cseq[0])
        call.invite, call.to_tag, call.answer = message, new_tag(), answer
        server.add_call(call)
        ringing = server.response(message, 180, call.to_tag, [("Contact", self._contact(call))])
        call.state, call.last_response = "ringing", ringing.to_bytes()
        # Timers are set before anything is sent, so that they count from the request.
        if server.answer_delay > 0:
            call.timer = server.call_later(server.answer_delay, self._answer, call)
        server.send(server.response(message, 100), source)
        server.send(call.last_response, source)
        if server.answer_delay <= 0:
            self._answer(call)

    def _contact(self, call: Call) -> str:
        return f"<sip:{call.number}@{HOST}:{self._server.port}>"

    def _answer(self, call: Call) -> None:
        if call.state != "ringing":
            return
        headers = [("Contact", self._contact(call))]
        answered = self._server.response(call.invite, 200, call.to_tag, headers, call.answer)
        call.state, call.status, call.last_response = "answered", 200, answered.to_bytes()
        self._server.mark_answered(call)
        call.timer = self._server.call_later(T1, self._send_answer_again, call, T1, 1)
        self._server.send(call.last_response, call.caller)

    def _send_answer_again(self, call: Call, interval: float, count: int) -> None:
        # A 2xx over UDP is sent again until its ACK arrives.
        if call.acked or call.state != "answered" or count > MAX_RETRANSMITS:
            return
        interval = min(2 * interval, T2)
        call.timer = self._server.call_later(
            interval, self._send_answer_again, call, interval, count + 1
        )
        self._server.send(call.last_response, call.caller)

    def in_dialog(self, message, source, call: Call) -> None:
        server = self._server
        method = message.method
        if method == "CANCEL":
            server.send(server.response(message, 200), source)
            if call.state == "ringing":
                if call.timer is not None:
                    call.timer.cancel()
                call.state, call.status = "cancelled", 487
                server.reply(call.invite, source, 487, to_tag=call.to_tag)
            return
        if method == "BYE":
            call.state = "ended"
            server.charge(call)
            if call.timer is not None:
                call.timer.cancel()
        body, headers = b"", []
        if method == "INVITE":
            offer = sdp.parse_offer(message.body) if message.body else None
            if offer is not None:
                body = sdp.answer(offer, HOST, server.echo_rtp_port, 1) or b""
            body, headers = body or call.answer, [("Contact", self._contact(call))]
        server.send(server.response(message, 200, call.to_tag, headers, body), source)
