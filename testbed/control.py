"""The control interface for tests: JSON under /control on the web port.

GET  /control/ports                 the ports the services run on
GET  /control/registrations         the registered numbers and where they are bound
GET  /control/calls                 calls routed or answered, newest last
GET  /control/requests              what was received; ?channel=sip|web, ?method=, ?kind=,
                                    ?since=N (sequence numbers above N)
GET  /control/notifications         NOTIFYs sent and their answers
GET  /control/accounts              the accounts as they stand
GET  /control/relay                 relay counters and legs
GET  /control/echo                  how many media datagrams the echo number returned
GET  /control/faults                the fault settings
POST /control/notify                {"user", "event", "waiting" | "body", "content_type"}
POST /control/account               {"user_id", any account field: "balance", "answers", ...}
POST /control/faults                {"sip": {drop, delay, delay_seconds, direction, seed},
                                     "web": {fail_next, fail_status, html_error_next,
                                             html_status}}
POST /control/clear                 forget the received requests
"""

import json
import urllib.parse

from .config import ConfigError

SUMMARY_TYPE = "application/simple-message-summary"


class ControlError(Exception):
    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status


def _object(body):
    try:
        value = json.loads(body or b"{}")
    except ValueError:
        raise ControlError(400, "the body is not JSON") from None
    if not isinstance(value, dict):
        raise ControlError(400, "the body is not a JSON object")
    return value


def summary_body(waiting: bool) -> str:
    if waiting:
        return "Messages-Waiting: yes\r\nVoice-Message: 1/0 (0/0)\r\n"
    return "Messages-Waiting: no\r\nVoice-Message: 0/0 (0/0)\r\n"


class Control:
    def __init__(self, testbed):
        self._testbed = testbed

    def handle(self, method: str, path: str, query: str, body):
        name = path[len("/control/"):].strip("/")
        handler = getattr(self, f"_{method.lower()}_{name}", None)
        if handler is None:
            raise ControlError(404, f"no {method} {path}")
        if method == "GET":
            return handler({k: v[-1] for k, v in urllib.parse.parse_qs(query).items()})
        return handler(_object(body))

    # -- reading -------------------------------------------------------------------------
    def _get_ports(self, _):
        return self._testbed.ports

    def _get_registrations(self, _):
        return self._testbed.sip.registrations()

    def _get_calls(self, _):
        return self._testbed.sip.calls()

    def _get_requests(self, params):
        try:
            since = int(params.pop("since", 0))
        except ValueError:
            raise ControlError(400, "since is a number") from None
        unknown = set(params) - {"channel", "method", "kind"}
        if unknown:
            raise ControlError(400, f"unknown filter(s) {', '.join(sorted(unknown))}")
        return self._testbed.log.entries(since, **params)

    def _get_notifications(self, _):
        return self._testbed.sip.notifications()

    def _get_accounts(self, _):
        return self._testbed.accounts.all()

    def _get_relay(self, _):
        return self._testbed.relay.stats()

    def _get_echo(self, _):
        echo = self._testbed.rtp_echo
        return {"echoed": echo.echoed, "sources": sorted(echo.sources)}

    def _get_faults(self, _):
        return {
            "sip": self._testbed.sip.faults.settings(),
            "web": self._testbed.web_faults.settings(),
        }

    # -- changing ------------------------------------------------------------------------
    def _post_notify(self, request):
        user, event = str(request.get("user", "")), str(request.get("event", ""))
        if not user or not event:
            raise ControlError(400, "user and event are required")
        if "body" in request:
            body = str(request["body"])
            content_type = str(request.get("content_type", "text/plain"))
        elif event == "message-summary":
            body = summary_body(bool(request.get("waiting", False)))
            content_type = str(request.get("content_type", SUMMARY_TYPE))
        else:
            raise ControlError(400, "a body is required for this event")
        try:
            return self._testbed.sip.send_notify(user, event, body.encode("utf-8"), content_type)
        except LookupError:
            raise ControlError(409, f"{user} is not registered") from None

    def _post_account(self, request):
        user_id = str(request.pop("user_id", ""))
        try:
            return self._testbed.accounts.update(user_id, request)
        except KeyError:
            raise ControlError(404, f"no account {user_id!r}") from None
        except ConfigError as error:
            raise ControlError(400, str(error)) from None

    def _post_faults(self, request):
        unknown = set(request) - {"sip", "web"}
        if unknown:
            raise ControlError(400, f"unknown part(s) {', '.join(sorted(unknown))}")
        try:
            if "sip" in request:
                self._testbed.sip.faults.configure(**request["sip"])
            if "web" in request:
                self._testbed.web_faults.configure(**request["web"])
        except (TypeError, ValueError) as error:
            raise ControlError(400, str(error)) from None
        return self._get_faults(None)

    def _post_clear(self, _):
        self._testbed.log.clear()
        return {}
