"""Registrations: each registered number is bound to the address and port its REGISTER
came from. The Contact is kept for display only: a subscriber behind NAT advertises an
address that cannot be reached, so everything is sent to where its datagrams come from."""

import dataclasses


@dataclasses.dataclass
class Binding:
    user: str
    address: tuple
    auth_user: str
    expires_at: float
    granted: int
    contact: str
    nat: str
    call_id: str
    user_agent: str


class Registrar:
    def __init__(self, clock, max_expiry: int):
        self._clock = clock
        self.max_expiry = int(max_expiry)
        self._bindings = {}

    def grant(self, requested) -> int:
        """The expiry granted for a requested one (None: the longest allowed)."""
        if requested is None:
            return self.max_expiry
        return max(0, min(int(requested), self.max_expiry))

    def bind(self, user: str, address, granted: int, **details) -> None:
        """Binds the number to the address for `granted` seconds (0 removes it). The
        details are the other fields of Binding: auth_user, contact, nat, call_id,
        user_agent."""
        if granted <= 0:
            self._bindings.pop(user, None)
            return
        self._bindings[user] = Binding(
            user=user,
            address=tuple(address),
            expires_at=self._clock() + granted,
            granted=granted,
            **details,
        )

    def unbind(self, user) -> None:
        self._bindings.pop(user, None)

    def lookup(self, user):
        binding = self._bindings.get(user)
        if binding is not None and binding.expires_at <= self._clock():
            del self._bindings[user]
            return None
        return binding

    def bindings(self) -> list:
        now = self._clock()
        for user in [u for u, b in self._bindings.items() if b.expires_at <= now]:
            del self._bindings[user]
        listed = []
        for binding in self._bindings.values():
            entry = dataclasses.asdict(binding)
            del entry["expires_at"]
            entry["address"] = list(binding.address)
            entry["expires_in"] = round(binding.expires_at - now, 3)
            listed.append(entry)
        return listed
