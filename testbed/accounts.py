"""The subscribers' accounts, shared by the web service, the SIP side and the control
interface. Every read returns a copy, so a caller never sees an account half changed."""

import copy
import threading

from .config import ConfigError, check_account


def _plain_user(user_id: str) -> str:
    # The service treats dashes in a user ID as grouping only: 12-34-56 is 123456.
    return user_id.replace("-", "")


class AccountBook:
    def __init__(self, accounts: list):
        self._lock = threading.Lock()
        self._accounts = {_plain_user(a["user_id"]): copy.deepcopy(a) for a in accounts}

    def all(self) -> list:
        with self._lock:
            return copy.deepcopy(list(self._accounts.values()))

    def by_user(self, user_id: str):
        with self._lock:
            account = self._accounts.get(_plain_user(user_id))
            return copy.deepcopy(account) if account else None

    def by_credentials(self, user_id: str, pin: str):
        account = self.by_user(user_id)
        return account if account is not None and account["pin"] == pin else None

    def by_number(self, number: str):
        with self._lock:
            for account in self._accounts.values():
                if number in account["dids"]:
                    return copy.deepcopy(account)
        return None

    def update(self, user_id: str, changes: dict) -> dict:
        """Applies changed fields to an account (checked like the configuration) and
        returns the new account. Raises KeyError for an unknown user, ConfigError for a
        bad value."""
        with self._lock:
            key = _plain_user(user_id)
            if key not in self._accounts:
                raise KeyError(user_id)
            merged = copy.deepcopy(self._accounts[key])
            merged.update(changes)
            if _plain_user(str(merged.get("user_id", ""))) != key:
                raise ConfigError("user_id cannot be changed")
            updated = check_account(merged, "account")
            for other_key, other in self._accounts.items():
                if other_key != key and set(other["dids"]) & set(updated["dids"]):
                    raise ConfigError("a DID belongs to another account")
            self._accounts[key] = updated
            return copy.deepcopy(updated)


    def charge(self, caller: str, number: str, seconds: float, cost_of) -> float:
        """Takes cost_of(account, number, seconds) off the balance of the account that
        owns the caller's number (or user ID) in one step; returns the cost (0 when no
        account owns it)."""
        with self._lock:
            account = self._accounts.get(_plain_user(caller))
            if account is None:
                account = next((a for a in self._accounts.values() if caller in a["dids"]), None)
            if account is None:
                return 0.0
            cost = cost_of(account, number, seconds)
            account["balance"] = round(account["balance"] - cost, 6)
            return cost


def rate_for(account: dict, number: str):
    """The rate entry whose prefix is the longest one that starts the number, or None."""
    best = None
    for rate in account["rates"]:
        if number.startswith(rate["prefix"]) and (
            best is None or len(rate["prefix"]) > len(best["prefix"])
        ):
            best = rate
    return best
