"""The web service against a plain HTTP client: the four request documents, raw and
percent-encoded, the answers' tags, the pages, and the control interface's faults and
changes."""

import http.client
import unittest
import urllib.parse

from support import HOST, TestbedCase, login_document
from testbed import cipher
from testbed.service_xml import extract

LOGIN_TAGS = [
    "ErrorID", "Describtion", "UserID", "PIN", "UpgradeType", "UpgradeData", "DIDS", "VPNFlag",
    "VPNType", "VPNData", "TestNumber", "StunData", "LinksData", "DialerSettings", "PromoURL",
    "PromoSize", "PromoTitle", "Balance", "UserName",
]


def tags(answer: str, *names: str) -> tuple:
    return tuple(extract(answer, name) for name in names)


def balance_document(user: str, pin: str) -> str:
    return (
        f"<Send><Main><UserID>{cipher.encrypt(user)}</UserID><PIN>{cipher.encrypt(pin)}</PIN>"
        "<AgentID>1</AgentID></Main></Send>"
    )


def rate_document(user: str, pin: str, number: str, trans_id: int = 4) -> str:
    return (
        f"<Send><Main><UserID>{cipher.encrypt(user)}</UserID><PIN>{cipher.encrypt(pin)}</PIN>"
        f"<RequestID>139</RequestID><TransID>{trans_id}</TransID><PhoneNumber>{number}"
        "</PhoneNumber><DialerID>7</DialerID></Main></Send>"
    )


def content_document(user: str, request_id: str) -> str:
    return (
        f"<Send><Main><TransID>???</TransID><KeepTrans>1</KeepTrans><RequestID>{request_id}"
        f"</RequestID></Main><Parameters><UserID>{cipher.encrypt(user)}</UserID><UIDType>4"
        "</UIDType><AgentID>??</AgentID><LangID>??</LangID><ContentID>??</ContentID>"
        "<MacAddress>7.5.0.4</MacAddress><ResponseType>1</ResponseType></Parameters></Send>"
    )


class ServiceRequests(TestbedCase):
    def test_login_answers_every_tag(self):
        answer = self.service(login_document("1001", "2468"))
        values = {tag: extract(answer, tag) for tag in LOGIN_TAGS}
        self.assertEqual(
            [tag for tag in LOGIN_TAGS if f"<{tag}>" not in answer], [], "tags missing"
        )
        self.assertEqual(values["ErrorID"], "0")
        self.assertEqual(cipher.decrypt(values["UserID"]), "1001")
        self.assertEqual(cipher.decrypt(values["PIN"]), "2468")
        self.assertEqual(values["DIDS"], "2001")
        self.assertEqual(values["TestNumber"], "600")
        self.assertEqual(values["StunData"], f"127.0.0.1:{self.ports['stun'][0]}")
        self.assertEqual((values["VPNFlag"], values["VPNType"]), ("1", "0"))
        self.assertEqual(values["VPNData"], f"{HOST}:{self.ports['relay']}")
        self.assertEqual(values["LinksData"], "1 0,0,800,600 CENTER;2 10,10,640,480 POS")
        self.assertEqual(values["DialerSettings"], "1;1;0;0;0;1;1;1;0;1;1;0;0;1;2;0")
        self.assertEqual(values["UpgradeType"], "1")
        self.assertEqual(values["UpgradeData"], "a;b;c;d;e;http://127.0.0.1/whatsnew")
        self.assertEqual(values["PromoURL"], f"{self.web_base}/promo/spring")
        self.assertEqual((values["PromoSize"], values["PromoTitle"]), ("100,100,500,400", "Spring"))
        self.assertEqual((values["Balance"], values["UserName"]), ("EUR 12.50", "Alice Example"))

    def test_user_id_with_dashes_is_confirmed_as_configured(self):
        answer = self.service(login_document("123456", "1357"))
        self.assertEqual(extract(answer, "ErrorID"), "0")
        self.assertEqual(cipher.decrypt(extract(answer, "UserID")), "12-34-56")
        self.assertEqual(extract(answer, "DIDS"), "2002,2012")

    def test_refused_logins_carry_an_error_and_a_description(self):
        no_pin = login_document("1001", "2468").replace(f"<PIN>{cipher.encrypt('2468')}</PIN>", "")
        cases = [
            ("wrong PIN", login_document("1001", "2469")),
            ("unknown user", login_document("9999", "2468")),
            ("no PIN", no_pin),
            ("not a request", "<html>hello</html>"),
        ]
        for name, document in cases:
            with self.subTest(name):
                answer = self.service(document)
                self.assertNotIn(extract(answer, "ErrorID"), (None, "0"))
                self.assertTrue(extract(answer, "Describtion"))
                self.assertIsNone(extract(answer, "UserID"))

    def test_raw_document_with_space_and_ampersand_is_read_whole(self):
        document = login_document("1001", "2468", agent="A & B", dialer="7?x=1")
        status, body = self.raw_get(b"/service/xml?strXML=" + document.encode())
        self.assertEqual((status, extract(body, "ErrorID")), (200, "0"))
        [entry] = self.control("requests?channel=web")
        self.assertEqual((entry["kind"], entry["user"]), ("login", "1001"))
        self.assertEqual(entry["document"], document)

    def test_balance_rate_and_content(self):
        answer = self.service(balance_document("1001", "2468"), "/service/balance")
        self.assertEqual(extract(answer, "ErrorID"), "0")
        self.assertEqual(tags(answer, "Balance", "UserName"), ("EUR 12.50", "Alice Example"))
        self.assertNotEqual(extract(self.service(balance_document("1001", "1")), "ErrorID"), "0")

        cases = [
            ("4917012345", "0.15", "6", "Germany mobile"),
            ("4930123456", "0.05", "6", "Germany"),
            ("12125550100", "0.2", "0", "World"),
        ]
        for number, rate, grace, description in cases:
            with self.subTest(number=number):
                answer = self.service(rate_document("1001", "2468", number, 17), "/service/rate")
                self.assertEqual(extract(answer, "ErrorID"), "0")
                self.assertEqual(extract(answer, "TransID"), "17")
                self.assertEqual(extract(answer, "Balance"), "12.50")
                self.assertEqual(extract(answer, "BalanceCurrency"), "EUR")
                self.assertEqual(
                    tags(answer, "Rate", "Grace", "Description"), (rate, grace, description)
                )
        unrated = self.service(rate_document("123456", "1357", "4930", 5))
        self.assertNotEqual(extract(unrated, "ErrorID"), "0")
        self.assertEqual(extract(unrated, "TransID"), "5")

        content = self.service(content_document("1001", "rt-42"))
        self.assertEqual(tags(content, "ErrorID", "RequestID"), ("0", "rt-42"))
        kinds = [e["kind"] for e in self.control("requests?channel=web")]
        self.assertEqual(kinds, ["balance", "balance", "rate", "rate", "rate", "rate", "content"])

    def test_account_link_and_promotion_pages(self):
        link = cipher.encrypt("uid=1001;pin=2468;dialerid=7;urlid=3")
        status, page = self.http_get(f"/account?d={link}")
        self.assertEqual(status, 200)
        self.assertIn("Alice Example", page)
        self.assertIn("EUR 12.50", page)
        wrong = cipher.encrypt("uid=1001;pin=1;dialerid=7;urlid=3")
        status, _ = self.http_get(f"/account?d={wrong}")
        self.assertEqual(status, 403)
        status, page = self.http_get("/promo/spring")
        self.assertEqual(status, 200)
        self.assertIn("<html>", page)


class Control(TestbedCase):
    def test_balance_and_answers_can_be_changed(self):
        self.control("account", {"user_id": "1001", "balance": 3.25})
        answer = self.service(balance_document("1001", "2468"))
        self.assertEqual(extract(answer, "Balance"), "EUR 3.25")
        overrides = {"login": {"PIN": None, "TestNumber": "777"}}
        self.control("account", {"user_id": "1001", "answers": overrides})
        answer = self.service(login_document("1001", "2468"))
        self.assertEqual(extract(answer, "ErrorID"), "0")
        self.assertIsNone(extract(answer, "PIN"))
        self.assertEqual(extract(answer, "TestNumber"), "777")

    def test_bad_changes_are_refused_and_change_nothing(self):
        changes = [
            {"user_id": "1001", "balance": "lots"},
            {"user_id": "1001", "dids": ["2002"]},
            {"user_id": "4242", "balance": 1},
        ]
        for change in changes:
            with self.subTest(change=change), self.assertRaisesRegex(AssertionError, "40[04]"):
                self.control("account", change)
        answer = self.service(login_document("1001", "2468"))
        self.assertEqual(tags(answer, "Balance", "DIDS"), ("EUR 12.50", "2001"))

    def test_web_faults_spoil_the_next_answers_only(self):
        document = urllib.parse.quote(login_document("1001", "2468"), safe="")
        self.control("faults", {"web": {"fail_next": 1}})
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            self.http_get(f"/service/xml?strXML={document}")
        self.control("faults", {"web": {"fail_next": 1, "fail_status": 503}})
        self.assertEqual(self.http_get(f"/service/xml?strXML={document}")[0], 503)
        self.control("faults", {"web": {"html_error_next": 1}})
        status, body = self.http_get(f"/service/xml?strXML={document}")
        self.assertEqual(status, 200)
        self.assertIn("<html>", body)
        self.assertIsNone(extract(body, "ErrorID"))
        self.assertEqual(extract(self.service(login_document("1001", "2468")), "ErrorID"), "0")

    def test_account_fault_switches(self):
        blocked = {"id": "7", "description": "Account blocked"}
        faults = {"login_error": blocked, "rate_error": "5"}
        self.control("account", {"user_id": "1001", "faults": faults})
        answer = self.service(login_document("1001", "2468"))
        self.assertEqual(tags(answer, "ErrorID", "Describtion"), ("7", "Account blocked"))
        self.assertEqual(extract(self.service(rate_document("1001", "2468", "49")), "ErrorID"), "5")
        self.control("account", {"user_id": "1001", "faults": {"html_error": True}})
        self.assertIsNone(extract(self.service(balance_document("1001", "2468")), "ErrorID"))

    def test_unknown_control_requests_are_refused(self):
        cases = [("nothing", None), ("faults", {"sip": {"drop": 2}}), ("faults", {"dns": {}})]
        for name, body in cases:
            with self.subTest(name=name), self.assertRaisesRegex(AssertionError, "40[04]"):
                self.control(name, body)


if __name__ == "__main__":
    unittest.main()
