/*
 * Tests the SDP helpers and the codec table against SIP messages parsed from text. InviteWith
 * wraps a body in a fixed INVITE whose To tag is "near", so each parsed message can go straight to
 * SetSdp or ReadSdp. LocalSdp builds the local offer from a codec index, an RTP port and an
 * address. Codec indices 0, 1 and 2 name G.723, G.729 and G.711 both in LocalSdp's payload order
 * and in ChooseCodec's result.
 */
#include <gtest/gtest.h>

#include "sip/CodecTable.h"
#include "sip/SdpBody.h"
#include "sip/SipTemplates.h"

namespace dialer::sip {
namespace {

// Content-Length is the body's byte count, so an empty body gives "Content-Length: 0" and a
// message with no body.
std::string InviteWith(std::string_view body) {
    return "INVITE sip:5551000@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bK1\r\n"
           "From: <sip:5551234@127.0.0.2>;tag=far\r\n"
           "To: <sip:5551000@127.0.0.1>;tag=near\r\n"
           "Call-ID: in1@127.0.0.2\r\n"
           "CSeq: 1 INVITE\r\n"
           "Content-Type: application/sdp\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

TEST(SdpBody, TheTemplateIs267BytesAndEachCodecIndexHasItsOrder) {
    // Pinning the size makes any edit to the template show up here; the checks below confirm that
    // every placeholder gets filled.
    EXPECT_EQ(kSdpTemplate.size(), 267u);
    const std::pair<int, const char*> orders[] = {
        {0, "m=audio 20002 RTP/AVP 4 18 0 8 101\r\n"},
        {1, "m=audio 20002 RTP/AVP 18 4 0 8 101\r\n"},
        {2, "m=audio 20002 RTP/AVP 0 18 4 8 101\r\n"},
    };
    // Each index moves a different payload type to the front: 4 for index 0, 18 for 1 and 0 for 2,
    // with 8 and 101 after them.
    for (const auto& [index, mediaLine] : orders) {
        const auto sdp = LocalSdp(index, 20002, "127.0.0.1");
        ASSERT_TRUE(sdp);
        EXPECT_NE(sdp->find(mediaLine), std::string::npos) << index;
        EXPECT_NE(sdp->find("o=VEZ-UVO-DeroZoziz 0 0 IN IP4 127.0.0.1\r\n"), std::string::npos);
        EXPECT_NE(sdp->find("c=IN IP4 127.0.0.1\r\n"), std::string::npos);
        EXPECT_NE(sdp->find("a=ptime:60\r\n"), std::string::npos);
        EXPECT_EQ(sdp->find('{'), std::string::npos);
    }
    // Index 8 has no order, so LocalSdp returns nothing rather than text that still holds a
    // placeholder.
    EXPECT_FALSE(LocalSdp(8, 20002, "127.0.0.1")) << "no order: no SDP with a placeholder";
}

TEST(SdpBody, SetSdpReplacesTheBodyAndItsLength) {
    auto message = SipMessage::Parse(InviteWith("v=0\r\n"));
    ASSERT_TRUE(message);
    ASSERT_TRUE(SetSdp(*message, 1, 20004, "127.0.0.1"));
    const auto expected = LocalSdp(1, 20004, "127.0.0.1");
    EXPECT_EQ(message->FirstBody(), expected);
    // Parsing the serialised text again shows Content-Length was rewritten to the new body's size,
    // not left at the 5 bytes of "v=0\r\n".
    const auto reparsed = SipMessage::Parse(*message->Serialise());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->ContentLength(), std::to_string(expected->size()));
    EXPECT_EQ(reparsed->FirstBody(), expected);

    auto bodiless = SipMessage::Parse(InviteWith(""));
    ASSERT_TRUE(bodiless);
    // With no body to replace, SetSdp fails instead of adding one.
    EXPECT_FALSE(SetSdp(*bodiless, 1, 20004, "127.0.0.1"));
}

TEST(SdpBody, ReadSdpTakesTheSessionAddressTheFirstMediaLineAndTheToTag) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> address;
        int port;
        std::vector<int> payloads;
    };
    // A session-level c= beats the o= address, a c= after the m= line is used when no session one
    // exists, and o= is the last fallback. Only the first m= line supplies the port and payload
    // types, so the video line is ignored.
    const Case cases[] = {
        {"session c= wins",
         "v=0\r\no=- 1 1 IN IP4 127.0.0.8\r\ns=-\r\nc=IN IP4 127.0.0.9\r\nt=0 0\r\n"
         "m=audio 30000 RTP/AVP 18 0 101\r\nm=video 30002 RTP/AVP 96\r\n",
         "127.0.0.9",
         30000,
         {18, 0, 101}},
        {"media-level c= without a session-level one",
         "v=0\r\no=- 1 1 IN IP4 127.0.0.8\r\ns=-\r\nt=0 0\r\nm=audio 30010 RTP/AVP 0\r\n"
         "c=IN IP4 127.0.0.7\r\n",
         "127.0.0.7",
         30010,
         {0}},
        {"o= without any c=",
         "v=0\r\no=- 1 1 IN IP4 127.0.0.8\r\ns=-\r\nt=0 0\r\nm=audio 30010 RTP/AVP 0\r\n",
         "127.0.0.8",
         30010,
         {0}},
        {"hold",
         "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
         "m=audio 0 RTP/AVP 4\r\n",
         "0.0.0.0",
         0,
         {4}},
        {"last line without CRLF (read safely, refused)",
         "v=0\r\no=- 1 1 IN IP4 127.0.0.8\r\ns=-\r\nc=IN IP4 127.0.0.6\r\nt=0 0\r\n"
         "m=audio 30020 RTP/AVP 0 18",
         std::nullopt,
         0,
         {}},
        {"no media line",
         "v=0\r\no=- 1 1 IN IP4 127.0.0.8\r\ns=-\r\nt=0 0\r\n",
         std::nullopt,
         0,
         {}},
        {"no body", "", std::nullopt, 0, {}},
    };
    for (const Case& c : cases) {
        const auto message = SipMessage::Parse(InviteWith(c.body));
        ASSERT_TRUE(message) << c.name;
        const auto sdp = ReadSdp(*message);
        // A case expects a result exactly when it names an address.
        ASSERT_EQ(sdp.has_value(), c.address.has_value()) << c.name;
        if (sdp) {
            EXPECT_EQ(sdp->address, *c.address) << c.name;
            EXPECT_EQ(sdp->port, c.port) << c.name;
            EXPECT_EQ(sdp->payloadTypes, c.payloads) << c.name;
            // The tag comes from the INVITE's To header, not from the SDP.
            EXPECT_EQ(sdp->toTag, "near") << c.name;
        }
    }
}

}  // namespace
}  // namespace dialer::sip

namespace dialer::sip {
namespace {

TEST(CodecTable, ChooseCodecPrefersTheSettingElseTakesTheLastSupportedType) {
    struct Case {
        std::vector<int> offer;
        int preferred;
        std::optional<int> chosen;
    };
    // ChooseCodec walks the offer in order. A type of the preferred index ends the walk; otherwise
    // the last supported type wins. In the third case 18 (index 1) is seen, then 0 matches
    // preferred index 2 and stops the walk; without the stop, 4 would give index 0.
    const Case cases[] = {
        {{0, 4, 18, 101}, 1, 1},  // G.729 preferred and offered
        {{0, 4, 101}, 1, 0},      // not offered: the last supported type, G.723
        {{18, 0, 4}, 2, 2},       // the walk stops at the preferred G.711
        {{8, 101, 3}, 0, std::nullopt},
        {{}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseCodec(c.offer, c.preferred), c.chosen) << c.offer.size();
    }
    EXPECT_STREQ(CodecByPayloadType(0)->name, "G.711 uLaw");
    EXPECT_STREQ(CodecByIndex(0)->name, "G.723");
    // 101 sits in every local media line but has no codec entry.
    EXPECT_FALSE(CodecByPayloadType(101).has_value());
    EXPECT_FALSE(CodecByIndex(3).has_value());
}

}  // namespace
}  // namespace dialer::sip
