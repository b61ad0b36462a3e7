/*
 * Defines the request templates as single string literals assembled at compile time from shared
 * header macros, plus the SDP body with brace placeholders. The REGISTER variants share one head
 * and tail and differ in whether a digest Authorization line is present and in which Contact and
 * expiry lines follow it. The INVITE variants share head, middle and SDP tail and differ in the
 * CSeq line and an optional Proxy-Authorization. Substitute then fills one placeholder per call,
 * bounded by the message buffer size.
 */
#include "sip/SipTemplates.h"

namespace dialer::sip {

// Adjacent string literals in these macros concatenate at compile time, so each template below is
// one static literal and its string_view stays valid for the whole program.
#define SIP_REGISTER_HEAD                                                      \
    "REGISTER sip:111.111.111.111 SIP/2.0\r\n"                                 \
    "Via: SIP/2.0/UDP  111.111.111.111:11111 \r\n"                             \
    "From: <sip:11111111111111111111111111111@111.111.111.111:11111>\r\n"      \
    "To: <sip:11111111111111111111111111111@111.111.111.111:11111>\r\n"        \
    "Call-ID: 1111111111111111111111111111111111111111111@111.111.111.111\r\n" \
    "CSeq: 111 REGISTER\r\n"

// Takes the header name and the digest uri as literals; every other digest field is a fixed-length
// run of filler.
#define SIP_DIGEST_FILLER(header, uri)                                  \
    header                                                              \
        ": Digest username=\"xxxxxxxx\", realm=\"realmxxxxxxxxxxxx\", " \
        "algorithm=\"MD5\", uri=\"" uri                                 \
        "\", "                                                          \
        "nonce=\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\", "               \
        "response=\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\r\n"

#define SIP_REGISTER_AUTHORIZATION SIP_DIGEST_FILLER("Authorization", "sip:user@example.com:xxxx")

#define SIP_REGISTER_TAIL                      \
    "User-Agent: Quorvantix-SIPPhone-v7.5\r\n" \
    "Content-Length: 0\r\n"                    \
    "\r\n"                                     \
    " "

// The user part is a literal argument, so RA and RB carry Contacts whose user parts differ in
// length.
#define SIP_REGISTER_CONTACT(user)                                   \
    "Contact: <sip:" user                                            \
    "@111.111.111.111:11111;user=phone;transport=udp>;action=proxy;" \
    "expires={EX_VALUE};nat={NAT_TYPE};deviceid=1\r\n"

#define SIP_INVITE_HEAD                                                                     \
    "INVITE sip:11111111111111111111111111111@111.111.111.111:11111;user=phone SIP/2.0\r\n" \
    "Via: SIP/2.0/UDP  111.111.111.111:11111\r\n"                                           \
    "From: <sip:11111111111111111111111111111@111.111.111.111:11111>\r\n"                   \
    "To: <sip:11111111111111111111111111111@111.111.111.111:11111;user=phone>\r\n"          \
    "Call-ID: "                                                                             \
    "111111111111111111111111111111111111111111111111111111111111111111111111"              \
    "@111.111.111.111\r\n"

#define SIP_INVITE_MIDDLE                                                    \
    "Max-Forwards: 70\r\n"                                                   \
    "Contact: <sip:11111111111111111111111111111@111.111.111.111:11111>\r\n" \
    "User-Agent: Quorvantix-SIPPhone-v7.5\r\n"                               \
    "DeviceID: 1\r\n"

#define SIP_INVITE_TAIL                                 \
    "Content-Type: application/sdp\r\n"                 \
    "Content-Length: 111\r\n"                           \
    "\r\n"                                              \
    "v=0\r\n"                                           \
    "o=RIR-IV-ErodUvero 0 0 IN IP4 111.111.111.111\r\n" \
    "s=SIP Call\r\n"                                    \
    "c=IN IP4 111.111.111.111\r\n"                      \
    "t=0 0\r\n"                                         \
    "m=audio 11111 RTP/AVP 4 0 8 101\r\n"               \
    "a=rtpmap:4 G723/8000\r\n"                          \
    "a=rtpmap:0 PCMU/8000\r\n"                          \
    "a=rtpmap:8 PCMA/8000\r\n"                          \
    "a=rtpmap:2 G726-32/8000\r\n"                       \
    "a=rtpmap:18 G729/8000\r\n"                         \
    "a=fmtp:101 0-16\r\n"                               \
    " "

const std::string_view kRegisterTemplateRU =
    SIP_REGISTER_HEAD SIP_REGISTER_AUTHORIZATION "Contact: *\r\nExpires: 0\r\n" SIP_REGISTER_TAIL;

const std::string_view kRegisterTemplateRN =
    SIP_REGISTER_HEAD "Contact: *\r\nExpires: 0\r\n" SIP_REGISTER_TAIL;

const std::string_view kRegisterTemplateRA =
    SIP_REGISTER_HEAD SIP_REGISTER_AUTHORIZATION SIP_REGISTER_CONTACT(
        "11111111111111111111111111111") SIP_REGISTER_TAIL;

const std::string_view kRegisterTemplateRB = SIP_REGISTER_HEAD SIP_REGISTER_CONTACT(
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx") SIP_REGISTER_TAIL;

// The two INVITE templates differ only in the CSeq number and the Proxy-Authorization line
// inserted before the SDP tail.
const std::string_view kInviteTemplateIN =
    SIP_INVITE_HEAD "CSeq: 101 INVITE\r\n" SIP_INVITE_MIDDLE SIP_INVITE_TAIL;

const std::string_view kInviteTemplateIA =
    SIP_INVITE_HEAD "CSeq: 102 INVITE\r\n" SIP_INVITE_MIDDLE SIP_DIGEST_FILLER(
        "Proxy-Authorization", "sip:user@example.com:xxxx;user=phone") SIP_INVITE_TAIL;

// {RTP_IP} appears twice and Substitute replaces only the first occurrence, so it must be called
// twice for this placeholder.
const std::string_view kSdpTemplate =
    "v=0\r\n"
    "o=VEZ-UVO-DeroZoziz 0 0 IN IP4 {RTP_IP}\r\n"
    "s=SIP Call\r\n"
    "c=IN IP4 {RTP_IP}\r\n"
    "t=0 0\r\n"
    "m=audio {RTP_PORT} RTP/AVP {CODEC_LIST} 101\r\n"
    "a=rtpmap:4 G723/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:18 G729/8000/1\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=ptime:{PTIME}\r\n";

#undef SIP_REGISTER_HEAD
#undef SIP_DIGEST_FILLER
#undef SIP_REGISTER_AUTHORIZATION
#undef SIP_REGISTER_TAIL
#undef SIP_REGISTER_CONTACT
#undef SIP_INVITE_HEAD
#undef SIP_INVITE_MIDDLE
#undef SIP_INVITE_TAIL

// Checks the length the text would have after the replacement: size minus placeholder plus value.
// For example, 3990 characters with "{PTIME}" (7) replaced by "20" (2) give 3985 and succeed. The
// same placeholder in 3998 characters replaced by a 10-character value gives 4001, so the call
// returns false.
bool Substitute(std::string& text, std::string_view placeholder, std::string_view value) {
    const std::size_t at = text.find(placeholder);
    // An empty placeholder is refused even though find would match it at position 0.
    if (placeholder.empty() || at == std::string::npos ||
        text.size() - placeholder.size() + value.size() > kMessageBufferSize) {
        return false;
    }
    text.replace(at, placeholder.size(), value);
    return true;
}

}  // namespace dialer::sip
