"""The web side of the service: the XML requests, the account and promotion pages, and
the control interface for tests under /control.

A request document arrives raw after "?strXML=" (no escaping: values may hold spaces,
ampersands, anything) or percent-encoded; a document that does not start with "<" is
taken to be percent-encoded. A raw space even splits the HTTP request line, which is
joined again here. The kind of request is read from the document itself, so any path
serves every request.
"""

import html
import http.server
import json
import threading
import urllib.parse

from . import cipher, service_xml
from .control import Control, ControlError
from .config import HOST


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, testbed):
        self.testbed = testbed
        self.control = Control(testbed)
        super().__init__(address, handler)


class WebService:
    def __init__(self, testbed, port: int):
        self._testbed = testbed
        self._wanted_port = port
        self._server = None
        self._thread = None

    def start(self) -> int:
        self._server = _Server((HOST, self._wanted_port), _Handler, self._testbed)
        self._thread = threading.Thread(
            target=self._server.serve_forever,
            kwargs={"poll_interval": 0.1},
            name="web",
            daemon=True,
        )
        self._thread.start()
        return self._server.server_address[1]

    def stop(self) -> None:
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
        if self._thread is not None:
            self._thread.join(timeout=2)


def _page(title: str, *paragraphs: str) -> bytes:
    body = "".join(f"<p>{html.escape(p)}</p>" for p in paragraphs)
    return (
        f"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{html.escape(title)}</title>"
        f"</head><body><h1>{html.escape(title)}</h1>{body}</body></html>"
    ).encode("utf-8")


ERROR_PAGE = _page("500 Internal Server Error", "The service is not available at the moment.")


class _Handler(http.server.BaseHTTPRequestHandler):
    server_version = "testbed"
    raw_target = ""

    def log_message(self, format, *args):  # noqa: A002 - the base class names it so
        pass

    def parse_request(self):
        words = self.raw_requestline.rstrip(b"\r\n").split(b" ")
        if len(words) > 3 and words[-1].startswith(b"HTTP/"):
            target = b" ".join(words[1:-1])
            self.raw_requestline = b" ".join((words[0], target.replace(b" ", b"%20"), words[-1]))
        else:
            target = words[1] if len(words) > 1 else b""
        self.raw_target = target.decode("utf-8", "replace")
        return super().parse_request()

    # -- answers -------------------------------------------------------------------------
    def _answer(self, status: int, body: bytes, content_type: str) -> None:
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _xml(self, tags: list) -> None:
        self._answer(200, service_xml.render(tags).encode("utf-8"), "text/xml; charset=utf-8")

    def _html(self, status: int, body: bytes) -> None:
        self._answer(status, body, "text/html; charset=utf-8")

    def _json(self, status: int, value) -> None:
        self._answer(status, json.dumps(value, indent=1).encode("utf-8"), "application/json")

    # -- requests ------------------------------------------------------------------------
    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path, _, query = self.raw_target.partition("?")
        if path.startswith("/control/"):
            self._control("GET", path, query, None)
            return
        fault = self.server.testbed.web_faults.take()
        if fault is not None and fault[0] == "fail":
            if fault[1]:
                self._html(fault[1], _page(f"{fault[1]} Error"))
            else:
                self.close_connection = True  # no answer at all: the transfer fails
            return
        if fault is not None:
            self._html(fault[1], ERROR_PAGE)
            return
        if "strXML=" in query:
            self._service_request(path, query.split("strXML=", 1)[1])
        elif path == "/account":
            self._account_page(query)
        elif path.startswith("/promo"):
            self._html(200, _page("Promotion", "This month: calls to every destination for less."))
        elif path == "/whatsnew":
            self._html(200, _page("What's new", "A new version of the dialer is available."))
        elif path == "/":
            self._html(200, _page("testbed", "The local stand-in of the calling service."))
        else:
            self._html(404, _page("404 Not Found"))

    def do_POST(self):
        path, _, query = self.raw_target.partition("?")
        length = self.headers.get("Content-Length", "0").strip()
        length = int(length) if length.isdigit() else 0
        body = self.rfile.read(length) if 0 < length <= 1 << 20 else b""
        if path.startswith("/control/"):
            self._control("POST", path, query, body)
        else:
            self._html(405, _page("405 Method Not Allowed"))

    def _control(self, method, path, query, body) -> None:
        try:
            self._json(200, self.server.control.handle(method, path, query, body))
        except ControlError as error:
            self._json(error.status, {"error": str(error)})

    def _service_request(self, path: str, raw: str) -> None:
        document = raw if raw.startswith("<") else urllib.parse.unquote(raw, errors="replace")
        kind = service_xml.classify(document)
        user, pin = service_xml.credentials(document)
        testbed = self.server.testbed
        account = None
        if kind == "content":
            account = testbed.accounts.by_user(user) if user else None
        elif user is not None and pin is not None:
            account = testbed.accounts.by_credentials(user, pin)
        if kind is None or (user is None) or (kind != "content" and pin is None):
            tags = service_xml.BAD_REQUEST
        elif account is None:
            tags = service_xml.BAD_CREDENTIALS
        elif account["faults"].get("html_error"):
            tags = None
        elif kind == "login":
            tags = service_xml.login_answer(account, testbed.endpoints())
        elif kind == "balance":
            tags = service_xml.balance_answer(account)
        elif kind == "rate":
            tags = service_xml.rate_answer(account, document)
        else:
            tags = service_xml.content_answer(document)
        if tags is not None and account is not None:
            tags = service_xml.apply_overrides(tags, account["answers"].get(kind) or {})
        testbed.log.add(
            "web",
            path=path,
            kind=kind,
            document=document,
            user=user,
            error_id=dict(tags).get("ErrorID") if tags else None,
        )
        if tags is None:
            self._html(200, ERROR_PAGE)
        else:
            self._xml(tags)

    def _account_page(self, query: str) -> None:
        params = urllib.parse.parse_qs(query)
        text = cipher.decrypt(params.get("d", [""])[0])
        fields = dict(item.partition("=")[::2] for item in text.split(";") if item)
        account = self.server.testbed.accounts.by_credentials(
            fields.get("uid", ""), fields.get("pin", "")
        )
        self.server.testbed.log.add("web", path="/account", kind="link", user=fields.get("uid"))
        if account is None:
            self._html(403, _page("Access denied", "The link does not name a valid account."))
            return
        self._html(
            200,
            _page(
                f"Account {account['user_id']}",
                f"Subscriber: {account['user_name']}",
                f"Balance: {service_xml.balance_text(account)}",
                f"Numbers: {', '.join(account['dids'])}",
                f"Page {fields.get('urlid', '')} of dialer {fields.get('dialerid', '')}",
            ),
        )
