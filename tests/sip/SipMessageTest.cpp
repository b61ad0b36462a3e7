/*
 * Tests how SipMessage::Parse reads SIP text and what its accessors return. That covers request
 * and response start lines, Call-ID and CSeq split into parts, name-addresses with tags, indexed
 * Via, Contact and Record-Route headers, challenges and the body. It also covers how GrantedExpiry
 * chooses between the Expires header and Contact parameters, DecimalValue's lenient reading of
 * numbers, and the case-sensitive method table.
 */
#include <gtest/gtest.h>

#include <climits>

#include "sip/SipMessage.h"
#include "sip/SipMethodTable.h"

namespace dialer::sip {
namespace {

// Lines joined with CRLF, ending with the blank line (and the body, if any).
std::string Sip(std::initializer_list<std::string_view> lines, std::string_view body = "") {
    std::string text;
    for (const std::string_view line : lines) {
        text.append(line).append("\r\n");
    }
    // The extra CRLF after the last header makes the blank line. The body is appended unchanged,
    // so callers set Content-Length to match it.
    return text + "\r\n" + std::string(body);
}

// The body "Messages-Waiting: yes\r\n" is 23 bytes, matching its Content-Length. Two Vias, two
// Record-Routes and a Contact with a parameter exercise the indexed accessors.
const std::string kNotify =
    Sip({"NOTIFY sip:5551000@127.0.0.1:5062 SIP/2.0",
         "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKp1",
         "Via: SIP/2.0/UDP 127.0.0.3:5070;branch=z9hG4bKp2",
         "From: \"Voice Mail\" <sip:vm@127.0.0.2>;tag=f1", "To: <sip:5551000@127.0.0.1>",
         "Call-ID: 4a3b2c@127.0.0.2", "CSeq: 20 NOTIFY",
         "Contact: <sip:vm@127.0.0.2:5060>;expires=120", "Record-Route: <sip:127.0.0.2;lr>",
         "Record-Route: <sip:127.0.0.3;lr>", "Event: message-summary",
         "Content-Type: application/simple-message-summary", "Content-Length: 23"},
        "Messages-Waiting: yes\r\n");

TEST(SipMessage, ReadsTheFieldsOfARequest) {
    const auto message = SipMessage::Parse(kNotify);
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->IsResponse());
    EXPECT_EQ(message->Method(), "NOTIFY");
    EXPECT_EQ(message->Version(), "SIP/2.0");
    EXPECT_EQ(message->RequestUri().user, "5551000");
    EXPECT_EQ(message->RequestUri().host, "127.0.0.1");
    EXPECT_EQ(message->RequestUri().port, "5062");
    EXPECT_EQ(message->CallIdNumber(), "4a3b2c");
    EXPECT_EQ(message->CallIdHost(), "127.0.0.2");
    EXPECT_EQ(message->CSeqNumber(), "20");
    EXPECT_EQ(message->CSeqMethod(), "NOTIFY");
    // The display name keeps its quotes.
    EXPECT_EQ(message->From().displayName, "\"Voice Mail\"");
    EXPECT_EQ(message->From().uri.user, "vm");
    EXPECT_EQ(message->From().tag, "f1");
    EXPECT_EQ(message->To().uri.user, "5551000");
    EXPECT_EQ(message->To().tag, "");
    ASSERT_EQ(message->ViaCount(), 2);
    EXPECT_EQ(message->ViaHost(1), "127.0.0.3");
    EXPECT_EQ(message->ViaPort(1), "5070");
    // Index 0 is the topmost Via.
    EXPECT_EQ(message->ViaBranch(0), "z9hG4bKp1");
    ASSERT_EQ(message->ContactCount(), 1);
    EXPECT_EQ(message->Contact(0).port, "5060");
    EXPECT_EQ(message->ContactParameter(0, "expires"), "120");
    EXPECT_EQ(message->RecordRouteCount(), 2);
    EXPECT_EQ(message->Header("event"), "message-summary");
    EXPECT_EQ(message->Header("Event"), "message-summary") << "names compare without case";
    // An absent header gives nullopt, not an empty value.
    EXPECT_FALSE(message->Header("expires"));
    EXPECT_EQ(message->ContentLength(), "23");
    EXPECT_EQ(message->FirstBody(), "Messages-Waiting: yes\r\n");
}

TEST(SipMessage, ReadsResponsesAndTheirChallenges) {
    const auto message = SipMessage::Parse(
        Sip({"SIP/2.0 407 Proxy Authentication Required", "Via: SIP/2.0/UDP 127.0.0.1:5062",
             "From: <sip:1001@127.0.0.2>;tag=abc", "To: <sip:5551234@127.0.0.2>;tag=srv",
             "Call-ID: c0ffee@127.0.0.1", "CSeq: 101 INVITE",
             "Proxy-Authenticate: Digest realm=\"biloxi.example\", nonce=\"n0nce\", algorithm=MD5",
             "Content-Length: 0"}));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->IsResponse());
    EXPECT_EQ(message->StatusCode(), 407);
    EXPECT_EQ(message->Reason(), "Proxy Authentication Required");
    const auto challenge = message->FirstChallenge(ChallengeHeader::ProxyAuthenticate);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->realm, "\"biloxi.example\"") << "quotes kept as received";
    EXPECT_EQ(challenge->nonce, "\"n0nce\"");
    // Asking for the other challenge header finds nothing, even though a challenge is present.
    EXPECT_FALSE(message->FirstChallenge(ChallengeHeader::WwwAuthenticate));
}

TEST(SipMessage, RefusesTextThatIsNoSip) {
    // Refused: empty text, a lone word, 300 bytes without any CRLF, and a status line whose code
    // is not a number.
    for (const std::string& text : {std::string(), std::string("hello"), std::string(300, 'a'),
                                    Sip({"SIP/2.0 abc Odd", "Call-ID: 1", "CSeq: 1 INVITE"})}) {
        EXPECT_FALSE(SipMessage::Parse(text)) << text;
    }
}

TEST(SipMessage, GrantedExpiryPrefersTheHeaderThenTheSmallestContact) {
    struct Case {
        const char* name;
        std::vector<std::string_view> headers;
        std::optional<int> expiry;
    };
    // The Expires header wins even over a smaller Contact value. Otherwise the smallest expires
    // among all Contacts is granted, including comma-separated ones in one header. No Contact, or
    // none with expires, gives nullopt. A value that is not a number counts as 0, and large
    // values, even past INT_MAX, are capped at kLongestExpiry.
    const Case cases[] = {
        {"Expires header", {"Expires: 60", "Contact: <sip:a@127.0.0.1>;expires=30"}, 60},
        {"smallest Contact",
         {"Contact: <sip:a@127.0.0.1>;expires=300", "Contact: <sip:b@127.0.0.1>;expires=100",
          "Contact: <sip:c@127.0.0.1>;expires=200"},
         100},
        {"Contacts in one header",
         {"Contact: <sip:a@127.0.0.1>;expires=50, sip:b@h;expires=20"},
         20},
        {"no Contact", {}, std::nullopt},
        {"Contact without expires", {"Contact: <sip:a@127.0.0.1>"}, std::nullopt},
        {"not a number", {"Expires: soon"}, 0},
        {"beyond a day", {"Expires: 300000000"}, SipMessage::kLongestExpiry},
        {"beyond an int",
         {"Contact: <sip:a@127.0.0.1>;expires=99999999999999"},
         SipMessage::kLongestExpiry},
    };
    for (const Case& c : cases) {
        std::vector<std::string_view> lines = {"SIP/2.0 200 OK",
                                               "Via: SIP/2.0/UDP 127.0.0.1:5062",
                                               "From: <sip:a@127.0.0.1>;tag=1",
                                               "To: <sip:a@127.0.0.1>",
                                               "Call-ID: r1@127.0.0.1",
                                               "CSeq: 1 REGISTER"};
        lines.insert(lines.end(), c.headers.begin(), c.headers.end());
        std::string text;
        for (const auto line : lines) {
            text.append(line).append("\r\n");
        }
        // The final CRLF closes the headers; this message has no body and no Content-Length.
        const auto message = SipMessage::Parse(text + "\r\n");
        ASSERT_TRUE(message) << c.name;
        EXPECT_EQ(message->GrantedExpiry(), c.expiry) << c.name;
    }
}

TEST(SipMessage, DecimalValueReadsLeadingDigitsOnly) {
    EXPECT_EQ(DecimalValue("300"), 300);
    // Leading spaces are skipped, and reading stops at the first character that is not a digit.
    EXPECT_EQ(DecimalValue("  45;x"), 45);
    // A sign is not accepted, so -5 reads as 0, as does empty text.
    EXPECT_EQ(DecimalValue("-5"), 0);
    EXPECT_EQ(DecimalValue(""), 0);
    // Overflow saturates at INT_MAX instead of wrapping.
    EXPECT_EQ(DecimalValue("99999999999999"), INT_MAX);
}

TEST(SipMethodTable, NumbersMethodsCaseSensitively) {
    // Names must match exactly, so lower-case invite, the unlisted SUBSCRIBE and empty text all
    // map to Other.
    const std::pair<const char*, SipMethod> table[] = {
        {"INVITE", SipMethod::Invite},   {"REGISTER", SipMethod::Register},
        {"BYE", SipMethod::Bye},         {"CANCEL", SipMethod::Cancel},
        {"OPTIONS", SipMethod::Options}, {"INFO", SipMethod::Info},
        {"ACK", SipMethod::Ack},         {"NOTIFY", SipMethod::Notify},
        {"invite", SipMethod::Other},    {"SUBSCRIBE", SipMethod::Other},
        {"", SipMethod::Other},
    };
    for (const auto& [name, method] : table) {
        EXPECT_EQ(MethodNumber(name), method) << name;
    }
    // Other's numeric value is pinned at 8.
    EXPECT_EQ(static_cast<int>(SipMethod::Other), 8);
}

}  // namespace
}  // namespace dialer::sip
