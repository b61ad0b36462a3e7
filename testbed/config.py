"""The testbed's configuration: a JSON file merged over defaults and checked.

Unknown keys are refused, so a misspelt key is an error rather than a silently ignored
setting. Every port may be 0 for an ephemeral port.
"""

import copy
import ipaddress
import json

HOST = "127.0.0.1"

DEFAULT_DIALER_SETTINGS = [1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1, 2, 0]

DEFAULTS = {
    "web": {"port": 8080},
    "sip": {
        "port": 5070,
        "realm": "testbed",
        "max_expiry": 300,
        "nonce_lifetime": 600,
        "busy_numbers": [],
    },
    "relay": {"port": 7000, "address": HOST, "idle_seconds": 300, "max_legs": 256},
    "echo": {"number": "600", "rtp_port": 0, "answer_delay": 0.0},
    "stun": {
        "addresses": ["127.0.0.1", "127.0.0.2"],
        "ports": [3478, 3479],
        "mode": "open",
        "loss": 0.0,
    },
    "accounts": [],
}

ACCOUNT_DEFAULTS = {
    "user_id": None,
    "pin": None,
    "dids": [],
    "balance": 0.0,
    "user_name": "",
    "currency": "USD",
    "rates": [],
    "test_number": None,
    "stun_data": None,
    "vpn": {"flag": 0, "type": 0, "data": None},
    "links": "",
    "dialer_settings": DEFAULT_DIALER_SETTINGS,
    "upgrade": {"type": 0, "data": ""},
    "promotion": {"url": "", "size": "", "title": ""},
    "faults": {},
    "answers": {},
}

RATE_KEYS = {"prefix", "rate", "grace", "description"}
ACCOUNT_FAULTS = {"login_error", "busy", "register_forbidden", "rate_error", "html_error"}
ANSWER_KINDS = {"login", "balance", "rate", "content"}


class ConfigError(ValueError):
    """The configuration cannot be used; the message says where and why."""


def _merge(defaults: dict, given: dict, where: str) -> dict:
    if not isinstance(given, dict):
        raise ConfigError(f"{where}: expected an object")
    unknown = set(given) - set(defaults)
    if unknown:
        raise ConfigError(f"{where}: unknown key(s) {', '.join(sorted(unknown))}")
    merged = copy.deepcopy(defaults)
    for key, value in given.items():
        if isinstance(defaults[key], dict) and defaults[key]:
            merged[key] = _merge(defaults[key], value, f"{where}.{key}")
        else:
            merged[key] = value
    return merged


def _port(value, where: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 65535:
        raise ConfigError(f"{where}: a port must be an integer from 0 to 65535")
    return value


def _number(value, where: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value < 0:
        raise ConfigError(f"{where}: expected a non-negative number")
    return value


def _text(value, where: str) -> str:
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return str(value)
    if not isinstance(value, str):
        raise ConfigError(f"{where}: expected a text")
    return value


def _loopback(address, where: str) -> str:
    try:
        loopback = ipaddress.IPv4Address(address).is_loopback
    except ValueError:
        loopback = False
    if not loopback:
        raise ConfigError(f"{where}: {address!r} is not a 127.0.0.0/8 address")
    return address


def _check_account(account: dict, where: str) -> dict:
    for key in ("user_id", "pin"):
        if account[key] in (None, ""):
            raise ConfigError(f"{where}.{key}: required")
        account[key] = _text(account[key], f"{where}.{key}")
    account["dids"] = [_text(d, f"{where}.dids") for d in account["dids"]]
    account["balance"] = _number(account["balance"], f"{where}.balance")
    for key in ("user_name", "currency"):
        account[key] = _text(account[key], f"{where}.{key}")
    rates = []
    for n, rate in enumerate(account["rates"]):
        place = f"{where}.rates[{n}]"
        if not isinstance(rate, dict) or set(rate) - RATE_KEYS or "rate" not in rate:
            raise ConfigError(f"{place}: expected prefix, rate, grace, description")
        rates.append(
            {
                "prefix": _text(rate.get("prefix", ""), place),
                "rate": _number(rate["rate"], place),
                "grace": int(_number(rate.get("grace", 0), place)),
                "description": _text(rate.get("description", ""), place),
            }
        )
    account["rates"] = rates
    if isinstance(account["links"], list):
        account["links"] = ";".join(_text(item, f"{where}.links") for item in account["links"])
    account["links"] = _text(account["links"], f"{where}.links")
    settings = account["dialer_settings"]
    if isinstance(settings, list):
        settings = ";".join(str(int(_number(v, f"{where}.dialer_settings"))) for v in settings)
    account["dialer_settings"] = _text(settings, f"{where}.dialer_settings")
    unknown = set(account["faults"]) - ACCOUNT_FAULTS
    if unknown:
        raise ConfigError(f"{where}.faults: unknown fault(s) {', '.join(sorted(unknown))}")
    unknown = set(account["answers"]) - ANSWER_KINDS
    if unknown:
        raise ConfigError(f"{where}.answers: unknown answer(s) {', '.join(sorted(unknown))}")
    return account


def check_account(account: dict, where: str = "account") -> dict:
    """An account merged over the account defaults and checked."""
    return _check_account(_merge(ACCOUNT_DEFAULTS, account, where), where)


def parse_config(data: dict) -> dict:
    config = _merge(DEFAULTS, data, "config")
    for section in ("web", "sip", "relay"):
        config[section]["port"] = _port(config[section]["port"], f"{section}.port")
    config["echo"]["rtp_port"] = _port(config["echo"]["rtp_port"], "echo.rtp_port")
    config["echo"]["number"] = _text(config["echo"]["number"], "echo.number")
    _number(config["echo"]["answer_delay"], "echo.answer_delay")
    for key in ("max_expiry", "nonce_lifetime"):
        if _number(config["sip"][key], f"sip.{key}") < 1:
            raise ConfigError(f"sip.{key}: must be at least 1")
    busy = config["sip"]["busy_numbers"]
    config["sip"]["busy_numbers"] = [_text(number, "sip.busy_numbers") for number in busy]
    stun = config["stun"]
    if len(stun["addresses"]) != 2 or len(stun["ports"]) != 2:
        raise ConfigError("stun: expected two addresses and two ports")
    for address in stun["addresses"]:
        _loopback(address, "stun.addresses")
    _loopback(config["relay"]["address"], "relay.address")
    stun["ports"] = [_port(p, "stun.ports") for p in stun["ports"]]
    stun["mode"] = _text(stun["mode"], "stun.mode")
    if _number(stun["loss"], "stun.loss") > 1:
        raise ConfigError("stun.loss: a share from 0 to 1")
    if not isinstance(config["accounts"], list):
        raise ConfigError("accounts: expected a list")
    accounts = [check_account(a, f"accounts[{n}]") for n, a in enumerate(config["accounts"])]
    seen_users, seen_numbers = set(), {config["echo"]["number"]}
    for account in accounts:
        user = account["user_id"].replace("-", "")
        if user in seen_users:
            raise ConfigError(f"accounts: user ID {account['user_id']!r} given twice")
        seen_users.add(user)
        for did in account["dids"]:
            if did in seen_numbers:
                raise ConfigError(f"accounts: number {did!r} given twice")
            seen_numbers.add(did)
    config["accounts"] = accounts
    return config


def load_config(path: str) -> dict:
    try:
        with open(path, encoding="utf-8") as file:
            data = json.load(file)
    except OSError as error:
        raise ConfigError(f"{path}: {error.strerror}") from None
    except json.JSONDecodeError as error:
        raise ConfigError(f"{path}: not JSON ({error})") from None
    return parse_config(data)
