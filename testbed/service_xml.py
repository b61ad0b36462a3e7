"""The web service's documents: reading request documents and writing answers.

Requests are flat XML texts carried raw in the query string. They are read the way the
dialer reads answers: the first opening tag anywhere, up to the first closing tag after
it. Answers are flat documents whose values are written as they stand, without XML
escaping, because the dialer takes the text between the tags without unescaping it.
"""

from . import cipher
from .accounts import rate_for


def extract(document: str, tag: str):
    """Value of the first <tag>...</tag>; None when absent or empty. A missing closing
    tag lets the value run to the end of the document."""
    opening = f"<{tag}>"
    start = document.find(opening)
    if start < 0:
        return None
    start += len(opening)
    end = document.find(f"</{tag}>", start)
    value = document[start:] if end < 0 else document[start:end]
    return value or None


def classify(document: str):
    """Which request a document is: login, balance, rate, content, or None."""
    if "<Send>" not in document:
        return None
    if "<Parameters>" in document:
        return "content"
    if extract(document, "RequestID") == "139" or "<PhoneNumber>" in document:
        return "rate"
    if "<Version>" in document or "<DialerID>" in document:
        return "login"
    if "<UserID>" in document:
        return "balance"
    return None


def render(tags: list) -> str:
    return "<Receive><Main>" + "".join(f"<{t}>{v}</{t}>" for t, v in tags) + "</Main></Receive>"


def apply_overrides(tags: list, overrides: dict) -> list:
    """Replaces the values of overridden tags, drops those overridden with null, and
    appends overridden tags that the answer did not have."""
    result = []
    for tag, value in tags:
        if tag in overrides:
            if overrides[tag] is not None:
                result.append((tag, overrides[tag]))
        else:
            result.append((tag, value))
    present = {tag for tag, _ in tags}
    result += [(t, v) for t, v in overrides.items() if t not in present and v is not None]
    return result


def number_text(value) -> str:
    """A configured number as written in the configuration (12.5, 0.025, 3)."""
    if isinstance(value, float) and value.is_integer():
        return f"{value:.1f}"
    return str(value)


def balance_text(account: dict) -> str:
    return f"{account['currency']} {account['balance']:.2f}"


def refused(error_id: str, description: str) -> list:
    return [("ErrorID", error_id), ("Describtion", description)]


BAD_CREDENTIALS = refused("1", "Invalid user ID or PIN")
BAD_REQUEST = refused("2", "The request could not be read")


def credentials(document: str):
    """(user ID, PIN) deciphered from the document; None for a missing field."""
    user, pin = extract(document, "UserID"), extract(document, "PIN")
    return (
        cipher.decrypt(user) if user is not None else None,
        cipher.decrypt(pin) if pin is not None else None,
    )


def login_answer(account: dict, endpoints: dict) -> list:
    """Every tag of a successful login answer. `endpoints` gives the values that depend on
    the ports the testbed runs on: test_number, stun_data, vpn_data, web_base."""
    fault = account["faults"].get("login_error")
    if fault:
        return refused(str(fault.get("id", "9")), fault.get("description", "Login refused"))
    vpn = account["vpn"]
    promotion = account["promotion"]
    promo_url = promotion["url"]
    if promo_url.startswith("/"):
        promo_url = endpoints["web_base"] + promo_url
    return [
        ("ErrorID", "0"),
        ("Describtion", "OK"),
        ("UserID", cipher.encrypt(account["user_id"])),
        ("PIN", cipher.encrypt(account["pin"])),
        ("UpgradeType", str(account["upgrade"]["type"])),
        ("UpgradeData", account["upgrade"]["data"]),
        ("DIDS", ",".join(account["dids"])),
        ("VPNFlag", str(vpn["flag"])),
        ("VPNType", str(vpn["type"])),
        ("VPNData", vpn["data"] if vpn["data"] is not None else endpoints["vpn_data"]),
        ("TestNumber", account["test_number"] or endpoints["test_number"]),
        ("StunData", account["stun_data"] or endpoints["stun_data"]),
        ("LinksData", account["links"]),
        ("DialerSettings", account["dialer_settings"]),
        ("PromoURL", promo_url),
        ("PromoSize", promotion["size"]),
        ("PromoTitle", promotion["title"]),
        ("Balance", balance_text(account)),
        ("UserName", account["user_name"]),
    ]


def balance_answer(account: dict) -> list:
    return [
        ("ErrorID", "0"),
        ("Balance", balance_text(account)),
        ("UserName", account["user_name"]),
    ]


def rate_answer(account: dict, document: str) -> list:
    trans_id = extract(document, "TransID") or "0"
    number = extract(document, "PhoneNumber") or ""
    rate = rate_for(account, number)
    error = account["faults"].get("rate_error")
    if error or rate is None:
        return [("ErrorID", str(error or "3")), ("TransID", trans_id)] + [
            ("Describtion", "No rate for this destination")
        ]
    return [
        ("ErrorID", "0"),
        ("TransID", trans_id),
        ("Balance", f"{account['balance']:.2f}"),
        ("BalanceCurrency", account["currency"]),
        ("Rate", number_text(rate["rate"])),
        ("Grace", str(rate["grace"])),
        ("Description", rate["description"]),
    ]


def content_answer(document: str) -> list:
    return [("ErrorID", "0"), ("RequestID", extract(document, "RequestID") or "")]
