"""Digest authentication of the registrar and proxy (MD5, with or without qop=auth)."""

import collections
import hashlib
import secrets

from .sip_message import parse_auth_params

OK, STALE, FORBIDDEN = "ok", "stale", "forbidden"


def md5_hex(text: str) -> str:
    return hashlib.md5(text.encode("latin-1", "replace")).hexdigest()


def digest_response(user, realm, password, method, uri, nonce, qop=None, nc="", cnonce=""):
    ha1 = md5_hex(f"{user}:{realm}:{password}")
    ha2 = md5_hex(f"{method}:{uri}")
    if qop:
        return md5_hex(f"{ha1}:{nonce}:{nc}:{cnonce}:{qop}:{ha2}")
    return md5_hex(f"{ha1}:{nonce}:{ha2}")


class DigestAuthority:
    """Issues nonces and checks credentials. A nonce stays valid for `lifetime` seconds
    and may be used again within it (the dialer answers each challenge once, but a
    retransmitted request carries the same credentials)."""

    MAX_NONCES = 10000

    def __init__(self, realm: str, lifetime: float, clock):
        self.realm = realm
        self._lifetime = lifetime
        self._clock = clock
        self._nonces = collections.OrderedDict()

    def challenge(self) -> str:
        now = self._clock()
        while self._nonces and (
            len(self._nonces) >= self.MAX_NONCES
            or now - next(iter(self._nonces.values())) > self._lifetime
        ):
            self._nonces.popitem(last=False)
        nonce = secrets.token_hex(16)
        self._nonces[nonce] = now
        return f'Digest realm="{self.realm}", nonce="{nonce}", algorithm=MD5'

    def check(self, credentials, method: str, password_of):
        """(verdict, user name) for the value of an Authorization or Proxy-Authorization
        header. STALE asks for a new challenge (no credentials, or an unknown or expired
        nonce); FORBIDDEN means the credentials are wrong."""
        if not credentials:
            return STALE, ""
        params = parse_auth_params(credentials)
        user = params.get("username", "")
        issued = self._nonces.get(params.get("nonce", ""))
        if issued is None or self._clock() - issued > self._lifetime:
            return STALE, user
        password = password_of(user)
        if password is None or params.get("realm") != self.realm or "response" not in params:
            return FORBIDDEN, user
        if params.get("algorithm", "MD5").upper() != "MD5":
            return FORBIDDEN, user
        expected = digest_response(
            user,
            self.realm,
            password,
            method,
            params.get("uri", ""),
            params["nonce"],
            params.get("qop"),
            params.get("nc", ""),
            params.get("cnonce", ""),
        )
        return (OK if params["response"].lower() == expected else FORBIDDEN), user
