/*
 * Tests the builders that turn endpoints, call records and parsed messages into SIP text. Each
 * builder returns an optional that is empty when a needed header or codec order is missing or the
 * 4000-byte message buffer would overflow. Otherwise the text parses back with SipMessage::Parse,
 * so fields can be checked one by one. BuildInvite advances the call's branch count and CSeq on
 * each call, so the INVITE sent after a 407 gets the dash branch and CSeq 102. ACK, BYE and CANCEL
 * come back as messages and are serialised before their lines are compared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "platform/Md5.h"
#include "sip/SdpBody.h"
#include "sip/SipBuilder.h"
#include "sip/SipTemplates.h"

namespace dialer::sip {
namespace {

// The stack on 127.0.0.1:5062, its proxy on 127.0.0.2:5070 (different ports show which
// one each field carries).
const Endpoints kEnds{"127.0.0.1", 5062, "127.0.0.2", 5070};
// Realm and nonce keep their quotes, as SipMessage leaves them on a challenge; the Authorization
// header below still shows each value quoted only once.
const Credentials kAlice{
    "alice", "secret", {"\"biloxi.example\"", "\"dcd98b7102dd2f0e8b11d0f600bfb0c093\""}};

// The lines of a text that start with `prefix`, in order.
std::string FirstLine(const std::string& text) {
    // Without a CRLF, npos makes substr return the whole text.
    return text.substr(0, text.find("\r\n"));
}

std::vector<std::string> Lines(const std::string& text, std::string_view prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) {
            // getline splits on LF only, so trailing CRs are trimmed here; a line made only of CRs
            // becomes empty because npos + 1 is 0.
            found.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
        }
    }
    return found;
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The fixed Call-ID "c0ffee" reappears in the INVITE as the From tag, the Call-ID number and the
// branch suffix.
CallRecord OutgoingCall(int rtpPort, int codecIndex) {
    CallRecord call;
    call.callId = "c0ffee";
    call.number = "5551234";
    call.rtpPort = rtpPort;
    call.rtpAddress = "127.0.0.1";
    call.codecIndex = codecIndex;
    return call;
}

// Lets a table entry set only the ResponseExtras fields it needs and leave the rest at their
// defaults.
ResponseExtras Extras(const std::function<void(ResponseExtras&)>& fill) {
    ResponseExtras extras;
    fill(extras);
    return extras;
}

TEST(Substitute, ReplacesTheFirstOccurrenceWithinTheMessageBuffer) {
    std::string text = "c={RTP_IP} o={RTP_IP}";
    // Only the first {RTP_IP} changes, so a second call is needed for the o= one.
    EXPECT_TRUE(Substitute(text, "{RTP_IP}", "127.0.0.1"));
    EXPECT_EQ(text, "c=127.0.0.1 o={RTP_IP}");
    EXPECT_TRUE(Substitute(text, "{RTP_IP}", "127.0.0.1"));
    // Failure leaves the text exactly as it was.
    EXPECT_FALSE(Substitute(text, "{RTP_IP}", "x")) << "no occurrence left";
    EXPECT_EQ(text, "c=127.0.0.1 o=127.0.0.1");

    // 3990 bytes plus the 3-byte placeholder make 3993. Swapping in 20 bytes would give 4010,
    // which is refused; 10 bytes gives exactly 4000, which is allowed, so the cap is inclusive.
    // The refused call leaves {V} in place for the second call.
    std::string full(3990, 'a');
    full += "{V}";
    EXPECT_FALSE(Substitute(full, "{V}", std::string(20, 'b'))) << "would pass 4000 bytes";
    EXPECT_TRUE(Substitute(full, "{V}", std::string(10, 'b')));
    EXPECT_EQ(full.size(), 4000u);
}

TEST(Identifiers, RegistrationCallIdsAreUniqueWithinARunAndAcrossRuns) {
    // A registrar refuses a CSeq that is not above the last one it saw on a Call-ID, so a
    // restarted program must not start on the Call-IDs of the run before.
    RegistrationCallIds run;
    // nextRun plays the restarted program: its first ID must not be among the 9001 that run
    // produced.
    RegistrationCallIds nextRun;
    std::set<std::string> seen;
    // n only counts: 1000 through 10000 inclusive gives 9001 IDs, each 32 lowercase hex digits.
    for (int n = 1000; n <= 10000; ++n) {
        const std::string id = run.Next();
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 9001u);
    EXPECT_FALSE(seen.contains(nextRun.Next()));
    // Two generators created back to back also start differently.
    EXPECT_NE(RegistrationCallIds().Next(), RegistrationCallIds().Next());
}

TEST(Identifiers, BranchesAndDigests) {
    // Count 0 gives the bare Call-ID after the z9hG4bK cookie, 1 adds a dash, and higher counts
    // also append the count.
    EXPECT_EQ(ViaBranch("c0ffee", 0), "z9hG4bKc0ffee");
    EXPECT_EQ(ViaBranch("c0ffee", 1), "z9hG4bK-c0ffee");
    // Each request after the challenged one is a transaction of its own.
    EXPECT_EQ(ViaBranch("c0ffee", 5), "z9hG4bK-c0ffee-5");
    // Worked out independently: MD5(HA1 ":" nonce ":" HA2), RFC 2617 without qop.
    EXPECT_EQ(DigestResponse(kAlice, "REGISTER", "sip:127.0.0.2"),
              "320330d4fb0fbac4ee59a8199458e3b2");
}

TEST(RegisterBuilder, FillsEveryTemplateFieldByField) {
    struct Case {
        const char* name;
        int expiry;
        bool credentials;
        int cseq;
    };
    // The labels are the test's own. Expiry 0 un-registers and 300 registers, and each comes in a
    // form with credentials at CSeq 2, following a 401.
    const Case cases[] = {
        {"RN: un-register", 0, false, 1},
        {"RU: un-register after a 401", 0, true, 2},
        {"RB: register", 300, false, 1},
        {"RA: register after a 401", 300, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fields in order: user, expiry, Call-ID number, CSeq, the value that appears as the
        // Contact's nat parameter, and optional credentials.
        RegisterRequest request{"1001", c.expiry, "9f3a", c.cseq, 3, std::nullopt};
        if (c.credentials) {
            request.credentials = kAlice;
        }
        const auto text = BuildRegister(kEnds, request);
        ASSERT_TRUE(text);
        EXPECT_FALSE(Contains(*text, "{")) << "no placeholder left";
        const auto message = SipMessage::Parse(*text);
        ASSERT_TRUE(message);

        // The Request-URI is the proxy host alone, with no user or port.
        EXPECT_EQ(Lines(*text, "REGISTER ")[0], "REGISTER sip:127.0.0.2 SIP/2.0");
        ASSERT_EQ(message->ViaCount(), 1);
        EXPECT_EQ(message->ViaHost(0), "127.0.0.1");
        EXPECT_EQ(message->ViaPort(0), "5062");
        const NameAddress from = message->From();
        EXPECT_EQ(from.uri.user, "1001");
        EXPECT_EQ(from.uri.host, "127.0.0.2");
        EXPECT_EQ(from.uri.port, "5062") << "the From port is the local SIP port";
        EXPECT_EQ(from.tag, "");
        const NameAddress to = message->To();
        EXPECT_EQ(to.uri.user, "1001");
        EXPECT_EQ(to.uri.host, "127.0.0.2");
        // From carries the local port 5062 but To carries the proxy port 5070, though both name
        // the proxy host.
        EXPECT_EQ(to.uri.port, "5070");
        EXPECT_EQ(message->CallIdNumber(), "9f3a");
        EXPECT_EQ(message->CallIdHost(), "127.0.0.1");
        EXPECT_EQ(message->CSeqNumber(), std::to_string(c.cseq));
        EXPECT_EQ(message->CSeqMethod(), "REGISTER");
        EXPECT_EQ(message->ContentLength(), "0");
        EXPECT_EQ(message->Header("user-agent"), "Quorvantix-SIPPhone-v7.5");
        if (c.expiry == 0) {
            // Un-registering sends the wildcard Contact, with no expires or other parameters.
            EXPECT_EQ(Lines(*text, "Contact:"), std::vector<std::string>{"Contact: *"});
        } else {
            ASSERT_EQ(message->ContactCount(), 1);
            EXPECT_EQ(message->Contact(0).user, "1001");
            EXPECT_EQ(message->Contact(0).host, "127.0.0.1");
            EXPECT_EQ(message->Contact(0).port, "5062") << "the Contact carries the SIP port";
            EXPECT_EQ(message->ContactParameter(0, "expires"), "300");
            EXPECT_EQ(message->ContactParameter(0, "nat"), "3");
            EXPECT_EQ(message->ContactParameter(0, "action"), "proxy");
            EXPECT_EQ(message->ContactParameter(0, "deviceid"), "1");
        }
        const auto authorization = Lines(*text, "Authorization:");
        ASSERT_EQ(authorization.size(), c.credentials ? 1u : 0u);
        if (c.credentials) {
            // The response equals DigestResponse for the same credentials and URI in the
            // Identifiers test, which ties the builder to that function.
            for (const char* part :
                 {"Digest ", "username=\"alice\"", "realm=\"biloxi.example\"",
                  "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"", "uri=\"sip:127.0.0.2\"",
                  "response=\"320330d4fb0fbac4ee59a8199458e3b2\"", "algorithm=\"MD5\""}) {
                EXPECT_TRUE(Contains(authorization[0], part)) << part;
            }
        }
    }
}

TEST(InviteBuilder, AnonymousCallWithoutRegistration) {
    CallRecord call = OutgoingCall(20002, 1);
    // The options are the registered number, the user and the credentials. With no registered
    // number the From shows "Anonymous" and the Contact has no user part.
    const auto text = BuildInvite(kEnds, call, {std::nullopt, "1001", std::nullopt});
    ASSERT_TRUE(text);
    const auto message = SipMessage::Parse(*text);
    ASSERT_TRUE(message);
    // The dialled number at the proxy's host and port, marked user=phone.
    EXPECT_EQ(Lines(*text, "INVITE ")[0], "INVITE sip:5551234@127.0.0.2:5070;user=phone SIP/2.0");
    ASSERT_EQ(message->ViaCount(), 1);
    EXPECT_EQ(message->ViaHost(0), "127.0.0.1");
    EXPECT_EQ(message->ViaPort(0), "5062");
    EXPECT_EQ(message->ViaBranch(0), "z9hG4bKc0ffee");
    // Building used count 0, the bare branch, and left the count at 1 for the next INVITE.
    EXPECT_EQ(call.branchCount, 1);
    const NameAddress from = message->From();
    EXPECT_EQ(from.displayName, "Anonymous");
    EXPECT_EQ(from.uri.user, "1001");
    EXPECT_EQ(from.uri.host, "127.0.0.2");
    EXPECT_EQ(from.uri.port, "5070");
    EXPECT_EQ(from.tag, "c0ffee");
    const NameAddress to = message->To();
    EXPECT_EQ(to.uri.user, "5551234");
    EXPECT_EQ(to.uri.host, "127.0.0.2");
    EXPECT_EQ(to.uri.port, "5070");
    EXPECT_EQ(to.tag, "");
    EXPECT_EQ(message->CallIdNumber(), "c0ffee");
    EXPECT_EQ(message->CallIdHost(), "127.0.0.1");
    // The first INVITE of a call has CSeq 101.
    EXPECT_EQ(message->CSeqNumber(), "101");
    EXPECT_EQ(message->CSeqMethod(), "INVITE");
    ASSERT_EQ(message->ContactCount(), 1);
    EXPECT_EQ(message->Contact(0).user, "");
    EXPECT_EQ(message->Contact(0).host, "127.0.0.1");
    EXPECT_EQ(message->Contact(0).port, "5062");
    EXPECT_EQ(message->Header("max-forwards"), "70");
    // The body is LocalSdp for the call's codec index 1, RTP port and address.
    const auto sdp = LocalSdp(1, 20002, "127.0.0.1");
    EXPECT_EQ(message->FirstBody(), sdp);
    EXPECT_EQ(message->ContentLength(), std::to_string(sdp->size()));
    EXPECT_TRUE(Lines(*text, "Proxy-Authorization:").empty());
}

TEST(InviteBuilder, TheSecondInviteAfterA407CarriesCredentialsAndTheDashBranch) {
    CallRecord call = OutgoingCall(20004, 2);
    // This first build stands for the INVITE refused by the 407; it moves the branch count and
    // CSeq on.
    ASSERT_TRUE(BuildInvite(kEnds, call, {"5550001", "1001", std::nullopt}));
    const auto text = BuildInvite(kEnds, call, {"5550001", "1001", kAlice});
    ASSERT_TRUE(text);
    const auto message = SipMessage::Parse(*text);
    ASSERT_TRUE(message);
    // Branch count 1 gives the dash form, which makes it a new transaction.
    EXPECT_EQ(message->ViaBranch(0), "z9hG4bK-c0ffee");
    EXPECT_EQ(message->CSeqNumber(), "102");
    EXPECT_EQ(message->From().displayName, "");
    EXPECT_EQ(message->From().uri.user, "5550001") << "the registered number calls";
    EXPECT_EQ(message->Contact(0).user, "5550001");
    const auto authorization = Lines(*text, "Proxy-Authorization:");
    ASSERT_EQ(authorization.size(), 1u);
    // The digest URI is the INVITE's Request-URI, user=phone included.
    for (const char* part : {"username=\"alice\"", "uri=\"sip:5551234@127.0.0.2:5070;user=phone\"",
                             "response=\"2402576a1bb87a70f80c810c42a674c8\""}) {
        EXPECT_TRUE(Contains(authorization[0], part)) << part;
    }
    // Codec index 2 puts payload 0 first in the offer.
    EXPECT_EQ(message->FirstBody(), LocalSdp(2, 20004, "127.0.0.1"));
}

TEST(InviteBuilder, ACodecIndexWithoutOrderBuildsNothing) {
    CallRecord call = OutgoingCall(20002, 7);
    // Index 7 has no payload order, so there is no SDP and no INVITE; {} leaves every option
    // empty.
    EXPECT_FALSE(BuildInvite(kEnds, call, {}));
}

// An incoming INVITE through a proxy, with two Vias, one Record-Route and no To tag. It is the
// request each response below answers.
const std::string kInvite =
    "INVITE sip:5551000@127.0.0.1:5062 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.2:5070;branch=z9hG4bKa1\r\n"
    "Via: SIP/2.0/UDP 127.0.0.3:5080;branch=z9hG4bKa2\r\n"
    "Record-Route: <sip:127.0.0.2;lr>\r\n"
    "From: \"Bob\" <sip:5551234@127.0.0.2>;tag=far\r\n"
    "To: <sip:5551000@127.0.0.1>\r\n"
    "Call-ID: in1@127.0.0.3\r\n"
    "CSeq: 7 INVITE\r\n"
    "Contact: <sip:5551234@127.0.0.3:5080>\r\n"
    "Content-Length: 0\r\n\r\n";

TEST(ResponseBuilder, CopiesViaToFromCallIdAndCSeqInOrder) {
    const auto request = SipMessage::Parse(kInvite);
    ASSERT_TRUE(request);
    const auto text = BuildResponse(kEnds, *request, "SIP/2.0 100 Trying", 100);
    ASSERT_TRUE(text);
    // Via, To, From, Call-ID and CSeq are copied verbatim, To before From and both Vias in the
    // order received. Selector 100 adds only Content-Length, with no Record-Route or Contact.
    EXPECT_EQ(*text,
              "SIP/2.0 100 Trying\r\n"
              "Via: SIP/2.0/UDP 127.0.0.2:5070;branch=z9hG4bKa1\r\n"
              "Via: SIP/2.0/UDP 127.0.0.3:5080;branch=z9hG4bKa2\r\n"
              "To: <sip:5551000@127.0.0.1>\r\n"
              "From: \"Bob\" <sip:5551234@127.0.0.2>;tag=far\r\n"
              "Call-ID: in1@127.0.0.3\r\n"
              "CSeq: 7 INVITE\r\n"
              "Content-Length: 0\r\n\r\n");
    const auto parsed = SipMessage::Parse(*text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->StatusCode(), 100);
    EXPECT_EQ(parsed->ViaCount(), 2);
}

TEST(ResponseBuilder, SelectorsAddTheirHeaders) {
    const auto request = SipMessage::Parse(kInvite);
    ASSERT_TRUE(request);
    struct Case {
        const char* statusLine;
        int selector;
        ResponseExtras extras;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The selector, not the status line, decides the extra headers, so selector 201 under "200 OK"
    // gives the SDP form. Without an expiry in the extras, Contact and Expires use 300. The
    // Contact drops its user part when contactUser is unset. A realm and nonce given bare are
    // quoted in the challenge.
    const Case cases[] = {
        {"SIP/2.0 200 OK",
         200,
         Extras([](auto& e) { e.contactUser = "5551000"; }),
         {"Contact: "
          "<sip:5551000@127.0.0.1:5062;user=phone;transport=udp>;action=proxy;expires=300\r\n",
          "Expires: 300\r\n", "Content-Length: 0\r\n\r\n"},
         {"Server:"}},
        {"SIP/2.0 200 OK",
         200,
         Extras([](auto& e) { e.expiry = 60; }),
         {"Contact: <sip:127.0.0.1:5062;user=phone;transport=udp>;action=proxy;expires=60\r\n",
          "Expires: 60\r\n"},
         {}},
        {"SIP/2.0 200 OK",
         kSelectorByeAnswer,
         {},
         {"Content-Length: 0\r\n\r\n"},
         {"Contact:", "Expires:"}},
        {"SIP/2.0 486 Busy Here", 486, {}, {"Content-Length: 0\r\n\r\n"}, {"Contact:"}},
        {"SIP/2.0 401 Unauthorized",
         401,
         Extras([](auto& e) {
             e.realm = "biloxi.example";
             e.nonce = "n1";
         }),
         {"WWW-Authenticate: DIGEST realm=\"biloxi.example\", nonce=\"n1\", algorithm=MD5\r\n"},
         {"Proxy-Authenticate"}},
        {"SIP/2.0 407 Proxy Authentication Required",
         407,
         Extras([](auto& e) {
             e.realm = "r";
             e.nonce = "n2";
         }),
         {"Proxy-Authenticate: DIGEST realm=\"r\", nonce=\"n2\", algorithm=MD5\r\n"},
         {}},
        {"SIP/2.0 302 Moved Temporarily",
         302,
         Extras([](auto& e) {
             e.contactUser = "5559999";
             e.target = "127.0.0.9";
         }),
         {"Record-Route: <sip:127.0.0.2;lr>\r\n", "Contact: <sip:5559999@127.0.0.9>\r\n",
          "Diversion: <sip:5559999@127.0.0.9>;reason=unconditional\r\n",
          "Server: Quorvantix, Inc SIP Stack v1.0\r\n"},
         {}},
        {"SIP/2.0 200 OK",
         201,
         Extras([](auto& e) {
             e.contactUser = "5551000";
             e.body = "v=0\r\n";
         }),
         {"Record-Route: <sip:127.0.0.2;lr>\r\n", "Server: Quorvantix, Inc SIP Stack v1.0\r\n",
          "Contact: <sip:5551000@127.0.0.1:5062>\r\n", "Content-Type: application/sdp\r\n",
          "Content-Length: 5\r\n\r\nv=0\r\n"},
         {"Content-Length: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        const auto text = BuildResponse(kEnds, *request, c.statusLine, c.selector, c.extras);
        ASSERT_TRUE(text);
        // Every response has its status line followed directly by the first copied Via.
        EXPECT_TRUE(text->starts_with(std::string(c.statusLine) + "\r\nVia: "));
        for (const auto& part : c.present) {
            EXPECT_TRUE(Contains(*text, part)) << part << "\n" << *text;
        }
        for (const auto& part : c.absent) {
            EXPECT_FALSE(Contains(*text, part)) << part;
        }
        EXPECT_TRUE(SipMessage::Parse(*text)) << *text;
    }
}

TEST(ResponseBuilder, BuildsNothingForARequestWithoutItsHeadersOrPastTheBuffer) {
    std::string noCSeq = kInvite;
    // "CSeq: 7 INVITE\r\n" is 16 bytes, so the whole line goes. The request still parses, but
    // there is no CSeq to copy.
    noCSeq.erase(noCSeq.find("CSeq: 7 INVITE\r\n"), 16);
    const auto incomplete = SipMessage::Parse(noCSeq);
    ASSERT_TRUE(incomplete);
    EXPECT_FALSE(BuildResponse(kEnds, *incomplete, "SIP/2.0 100 Trying", 100));

    std::string longVia = kInvite;
    // 3900 bytes in the first branch still parse, but copying that Via into the response takes it
    // past the 4000-byte buffer.
    longVia.insert(longVia.find("z9hG4bKa1") + 9, std::string(3900, 'x'));
    const auto large = SipMessage::Parse(longVia);
    ASSERT_TRUE(large);
    EXPECT_FALSE(BuildResponse(kEnds, *large, "SIP/2.0 100 Trying", 100));
}

// The 200 to our INVITE, with two Record-Routes and the far end's Contact. Its SDP body must not
// carry over to the ACK or the BYE.
const std::string kOk =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bKc0ffee\r\n"
    "Record-Route: <sip:127.0.0.3;lr>\r\n"
    "Record-Route: <sip:127.0.0.4;lr>\r\n"
    "From: <sip:1001@127.0.0.2:5070>;tag=c0ffee\r\n"
    "To: <sip:5551234@127.0.0.2:5070>;tag=far\r\n"
    "Call-ID: c0ffee@127.0.0.1\r\n"
    "CSeq: 101 INVITE\r\n"
    "Contact: <sip:5551234@127.0.0.5:5080>\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 5\r\n\r\n"
    "v=0\r\n";

TEST(DerivedRequests, AckAndByeOfAPlacedCallGoToTheFarEndsContactThroughTheRouteSet) {
    const auto ok = SipMessage::Parse(kOk);
    ASSERT_TRUE(ok);
    for (const bool bye : {false, true}) {
        // ACK keeps the INVITE's CSeq number 101; BYE takes the number passed in, here 102.
        auto request = bye ? BuildBye(*ok, kEnds, "5551234", 102) : BuildAck(*ok, kEnds, "5551234");
        ASSERT_TRUE(request);
        const auto text = request->Serialise();
        ASSERT_TRUE(text);
        const std::string method = bye ? "BYE" : "ACK";
        // Both go to the far end's Contact from the 2xx, not to the proxy.
        EXPECT_EQ(FirstLine(*text), method + " sip:5551234@127.0.0.5:5080 SIP/2.0");
        // One Via, ours, on a branch of its own: not the INVITE's.
        const std::vector<std::string> vias = Lines(*text, "Via:");
        ASSERT_EQ(vias.size(), 1u);
        EXPECT_TRUE(vias[0].starts_with("Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK"));
        EXPECT_EQ(vias[0].find("c0ffee"), std::string::npos);
        EXPECT_EQ(Lines(*text, "From:"),
                  std::vector<std::string>{"From: <sip:1001@127.0.0.2:5070>;tag=c0ffee"});
        EXPECT_EQ(Lines(*text, "To:"),
                  std::vector<std::string>{"To: <sip:5551234@127.0.0.2:5070>;tag=far"});
        EXPECT_EQ(Lines(*text, "Call-ID:"), std::vector<std::string>{"Call-ID: c0ffee@127.0.0.1"});
        EXPECT_EQ(Lines(*text, "CSeq:"),
                  std::vector<std::string>{bye ? "CSeq: 102 BYE" : "CSeq: 101 ACK"});
        EXPECT_EQ(Lines(*text, "Route:"), (std::vector<std::string>{"Route: <sip:127.0.0.4;lr>",
                                                                    "Route: <sip:127.0.0.3;lr>"}));
        EXPECT_TRUE(Lines(*text, "Contact:").empty());
        EXPECT_TRUE(Lines(*text, "Record-Route:").empty());
        // The 2xx carried SDP; the request has no body and says so.
        EXPECT_EQ(Lines(*text, "Content-Length:"), std::vector<std::string>{"Content-Length: 0"});
        const auto parsed = SipMessage::Parse(*text);
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(parsed->FirstBody());
    }
}

TEST(DerivedRequests, AckOfAFailureBelongsToTheInvitesTransaction) {
    std::string refused = kOk;
    // Turns the 200 into a 407 for CSeq 102; the 9 bytes replaced are "CSeq: 101".
    refused.replace(0, refused.find("\r\n"), "SIP/2.0 407 Proxy Authentication Required");
    refused.replace(refused.find("CSeq: 101"), 9, "CSeq: 102");
    const auto answer = SipMessage::Parse(refused);
    ASSERT_TRUE(answer);
    const auto text = BuildAck(*answer, kEnds, "5551234")->Serialise();
    ASSERT_TRUE(text);
    // Unlike the ACK of a 2xx, this ACK goes to the proxy URI, reuses the response's Via branch
    // and carries no Route.
    EXPECT_EQ(FirstLine(*text), "ACK sip:5551234@127.0.0.2:5070 SIP/2.0");
    EXPECT_EQ(Lines(*text, "Via:"),
              std::vector<std::string>{"Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bKc0ffee"});
    EXPECT_EQ(Lines(*text, "CSeq:"), std::vector<std::string>{"CSeq: 102 ACK"});
    EXPECT_EQ(Lines(*text, "To:"),
              std::vector<std::string>{"To: <sip:5551234@127.0.0.2:5070>;tag=far"});
    EXPECT_TRUE(Lines(*text, "Route:").empty());
}

TEST(DerivedRequests, ByeOfAnAnsweredCallHasOurViaOnlyAndTheCallersRouteSet) {
    // Our 200 copied the proxy's Via and the caller's: the BYE carries neither.
    const auto invite = SipMessage::Parse(
        "INVITE sip:2001@127.0.0.1:5062 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.2:5070;branch=z9hG4bKproxy\r\n"
        "Via: SIP/2.0/UDP 127.0.0.7:5090;branch=z9hG4bKcaller\r\n"
        "Record-Route: <sip:127.0.0.2:5070;lr>\r\n"
        "Record-Route: <sip:127.0.0.3;lr>\r\n"
        "From: <sip:5551234@127.0.0.2>;tag=caller\r\n"
        "To: <sip:2001@127.0.0.2>\r\n"
        "Call-ID: in1@127.0.0.7\r\n"
        "CSeq: 20 INVITE\r\n"
        "Contact: <sip:5551234@127.0.0.7:5090;transport=udp>\r\n"
        "Content-Length: 0\r\n\r\n");
    ASSERT_TRUE(invite);
    const std::string answerText =
        "SIP/2.0 200 OK\r\n"
        "Via: SIP/2.0/UDP 127.0.0.2:5070;branch=z9hG4bKproxy\r\n"
        "Via: SIP/2.0/UDP 127.0.0.7:5090;branch=z9hG4bKcaller\r\n"
        "From: <sip:5551234@127.0.0.2>;tag=caller\r\n"
        "To: <sip:2001@127.0.0.2>;tag=ours\r\n"
        "Call-ID: in1@127.0.0.7\r\n"
        "CSeq: 20 INVITE\r\n"
        "Contact: <sip:5551234@127.0.0.1:5062>\r\n"
        "Content-Length: 0\r\n\r\n";
    const auto answer = SipMessage::Parse(answerText);
    ASSERT_TRUE(answer);
    // The INVITE supplies the Contact and Record-Routes, our 200 supplies the tags, and CSeq 21 is
    // passed in.
    const auto text = BuildIncomingBye(*answer, *invite, kEnds, 21)->Serialise();
    ASSERT_TRUE(text);
    // This is the INVITE's Contact with its transport parameter removed.
    EXPECT_EQ(FirstLine(*text), "BYE sip:5551234@127.0.0.7:5090 SIP/2.0");
    const std::vector<std::string> vias = Lines(*text, "Via:");
    ASSERT_EQ(vias.size(), 1u);
    EXPECT_TRUE(vias[0].starts_with("Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK"));
    // On the answering side the Record-Routes keep the order they arrived in, with no reversal.
    EXPECT_EQ(Lines(*text, "Route:"), (std::vector<std::string>{"Route: <sip:127.0.0.2:5070;lr>",
                                                                "Route: <sip:127.0.0.3;lr>"}));
    // From and To swap: From is our 200's To with tag "ours", and To is the caller's From.
    EXPECT_EQ(Lines(*text, "From:"),
              std::vector<std::string>{"From: <sip:2001@127.0.0.2>;tag=ours"});
    EXPECT_EQ(Lines(*text, "To:"),
              std::vector<std::string>{"To: <sip:5551234@127.0.0.2>;tag=caller"});
    EXPECT_EQ(Lines(*text, "CSeq:"), std::vector<std::string>{"CSeq: 21 BYE"});
}

TEST(DerivedRequests, CancelKeepsTheInvitesBranch) {
    CallRecord call = OutgoingCall(20002, 0);
    // {} for the credentials is the same empty option as std::nullopt.
    const auto invite = SipMessage::Parse(*BuildInvite(kEnds, call, {std::nullopt, "1001", {}}));
    ASSERT_TRUE(invite);
    auto cancel = BuildCancel(*invite, kEnds, "5551234");
    ASSERT_TRUE(cancel);
    const auto cancelText = *cancel->Serialise();
    // CANCEL goes to the dialled number at the proxy and keeps CSeq number 101, with only the
    // method changed.
    EXPECT_EQ(Lines(cancelText, "CANCEL ")[0], "CANCEL sip:5551234@127.0.0.2:5070 SIP/2.0");
    EXPECT_EQ(Lines(cancelText, "CSeq:"), std::vector<std::string>{"CSeq: 101 CANCEL"});
    // The identical Via keeps the INVITE's branch, so the CANCEL belongs to that transaction.
    EXPECT_EQ(Lines(cancelText, "Via:"), Lines(*invite->Serialise(), "Via:"));
    EXPECT_EQ(Lines(cancelText, "From:"), Lines(*invite->Serialise(), "From:"));
    EXPECT_TRUE(Lines(cancelText, "Record-Route:").empty());
    EXPECT_TRUE(Lines(cancelText, "Route:").empty());
    EXPECT_EQ(Lines(cancelText, "Content-Length:"), std::vector<std::string>{"Content-Length: 0"});
}

TEST(DerivedRequests, NothingIsBuiltFromAMessageWithoutItsDialogHeaders) {
    std::string noCallId = kOk;
    // The Call-ID line is 27 bytes with its CRLF; without it all three builders return nothing.
    noCallId.erase(noCallId.find("Call-ID: c0ffee@127.0.0.1\r\n"), 27);
    const auto source = SipMessage::Parse(noCallId);
    ASSERT_TRUE(source);
    EXPECT_FALSE(BuildAck(*source, kEnds, "5551234"));
    EXPECT_FALSE(BuildBye(*source, kEnds, "5551234", 2));
    EXPECT_FALSE(BuildCancel(*source, kEnds, "5551234"));
}

}  // namespace
}  // namespace dialer::sip
