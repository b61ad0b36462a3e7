"""A call as the proxy keeps it, and what the call's parts share."""

import dataclasses
import secrets
import time

from .sip_message import SipMessage

T1 = 0.5  # first retransmission interval of a response or a NOTIFY, seconds
T2 = 4.0  # longest retransmission interval
MAX_RETRANSMITS = 6


def new_tag() -> str:
    return secrets.token_hex(6)


def endpoint(address) -> str:
    return f"{address[0]}:{address[1]}" if address else ""


@dataclasses.dataclass
class Call:
    call_id: str
    kind: str  # "routed" or "echo"
    caller: tuple
    callee: tuple  # None for the echo number
    caller_user: str
    number: str
    invite_cseq: int
    state: str = "trying"
    status: int = 0
    created: float = dataclasses.field(default_factory=time.time)
    invite: SipMessage = None
    to_tag: str = ""
    answer: bytes = b""
    last_response: bytes = b""
    acked: bool = False
    timer: object = None
    answered_at: float = None  # the server's clock when the call was answered
    charged: bool = False

    def other_side(self, source):
        if source == self.caller:
            return self.callee
        if source == self.callee:
            return self.caller
        return None

    def summary(self) -> dict:
        return {
            "call_id": self.call_id,
            "kind": self.kind,
            "caller": endpoint(self.caller),
            "callee": endpoint(self.callee),
            "caller_user": self.caller_user,
            "number": self.number,
            "state": self.state,
            "status": self.status,
            "created": self.created,
        }
