"""What a connected call costs, as the service bills it: the destination's rate for every
started minute of talk time, nothing for a call shorter than the destination's grace
period. The caller's account pays when the call ends."""

import math

from .accounts import rate_for


def started_minutes(seconds: float) -> int:
    return math.ceil(seconds / 60) if seconds > 0 else 0


def call_cost(account: dict, number: str, seconds: float) -> float:
    """The price of `seconds` of talk to `number` on the account's rates; 0 without a rate."""
    rate = rate_for(account, number)
    if rate is None or seconds <= 0 or seconds < rate["grace"]:
        return 0.0
    return rate["rate"] * started_minutes(seconds)


def charge_call(accounts, call, now: float) -> float:
    """Charges the caller's account once for an answered call that ends at `now`; returns
    what it cost (0 for an unanswered call or one already charged)."""
    if call.answered_at is None or call.charged:
        return 0.0
    call.charged = True
    return accounts.charge(call.caller_user, call.number, now - call.answered_at, call_cost)
