/*
 * Builds the dialer's own SDP from a template and reads a received message's first body as SDP,
 * both through the parser table the message carries. LocalSdp fills the template. SetSdp puts that
 * result in place of a message's first body. ReadSdp reduces an offer or answer to the address,
 * port and payload types of its first media line.
 */
#include "sip/SdpBody.h"

#include <memory>

#include "sip/SipTemplates.h"

namespace dialer::sip {
namespace {

constexpr std::size_t kSdpReadPadding = 8;

// Every order lists the same four payload types with the preferred one moved first. Any other
// index returns null, which makes LocalSdp and SetSdp fail.
const char* CodecOrder(int codecIndex) {
    switch (codecIndex) {
        case 0:
            return "4 18 0 8";
        case 1:
            return "18 4 0 8";
        case 2:
            return "0 18 4 8";
        default:
            return nullptr;
    }
}

// Only unsigned digits pass: null, "", "-1" and "8000/2" are all rejected.
bool IsDecimal(const char* text) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> LocalSdp(int codecIndex, int rtpPort, const std::string& rtpAddress) {
    const char* order = CodecOrder(codecIndex);
    if (order == nullptr) {
        return std::nullopt;
    }
    std::string sdp(kSdpTemplate);
    // The chain stops at the first placeholder that cannot be filled, and then nothing is
    // returned.
    const bool filled =
        Substitute(sdp, "{RTP_PORT}", std::to_string(rtpPort)) &&
        Substitute(sdp, "{RTP_IP}", rtpAddress) && Substitute(sdp, "{RTP_IP}", rtpAddress) &&
        Substitute(sdp, "{PTIME}", kPtime) && Substitute(sdp, "{CODEC_LIST}", order);
    if (!filled) {
        return std::nullopt;
    }
    return sdp;
}

bool SetSdp(SipMessage& message, int codecIndex, int rtpPort, const std::string& rtpAddress) {
    const SipParserTable& parser = message.Parser();
    osip_message_t* raw = message.Raw();
    osip_body_t* old = nullptr;
    const std::optional<std::string> sdp = LocalSdp(codecIndex, rtpPort, rtpAddress);
    // The old first body is fetched before the new one is added, because setBody appends the new
    // one at the end of the list.
    if (!sdp || parser.getBody(raw, 0, &old) < 0 || old == nullptr) {
        return false;
    }
    if (parser.setBody(raw, sdp->data(), sdp->size()) != 0) {
        return false;
    }
    // The new body was appended: put it first and drop the old first one.
    const int last = parser.listSize(&raw->bodies) - 1;
    // For example, [old, added] loses index 1 and then index 0 and becomes [added], while [old, b,
    // added] becomes [added, b]. The old body is freed only once it is off the list.
    auto* added = static_cast<osip_body_t*>(parser.listGet(&raw->bodies, last));
    parser.listRemove(&raw->bodies, last);
    parser.listRemove(&raw->bodies, 0);
    parser.bodyFree(old);
    parser.listAdd(&raw->bodies, added, 0);
    return message.SetContentLength(sdp->size());
}

std::optional<SdpSummary> ReadSdp(const SipMessage& message) {
    const SipParserTable& parser = message.Parser();
    const std::optional<std::string> body = message.FirstBody();
    sdp_message_t* parsed = nullptr;
    if (!body || parser.sdpInit(&parsed) != 0 || parsed == nullptr) {
        return std::nullopt;
    }
    // Frees the parsed SDP on every return below.
    const std::unique_ptr<sdp_message_t, void (*)(sdp_message_t*)> owner(parsed, parser.sdpFree);
    // The library's SDP parser may look a few bytes past a last line without CRLF: it
    // reads zeros there instead of whatever follows the text.
    std::string text = body->substr(0, body->find('\0'));
    text.append(kSdpReadPadding, '\0');
    if (parser.sdpParse(parsed, text.c_str()) != 0 || parser.sdpMedia(parsed, 0) == nullptr) {
        return std::nullopt;
    }
    SdpSummary summary;
    // The session's connection address, else the audio line's own, else the origin's.
    const char* address = parser.sdpConnectionAddress(parsed, -1, 0);
    if (address == nullptr) {
        address = parser.sdpConnectionAddress(parsed, 0, 0);
    }
    if (address == nullptr) {
        address = parser.sdpOriginAddress(parsed);
    }
    const char* port = parser.sdpMediaPort(parsed, 0);
    // The port must be all digits and at most 65535: "49170" is kept, while "70000" or a missing
    // port makes the whole read fail.
    if (address == nullptr || !IsDecimal(port) || DecimalValue(port) > 65535) {
        return std::nullopt;
    }
    summary.address = address;
    summary.port = DecimalValue(port);
    // Reads payload entries of the first media line until the parser returns null for a position.
    for (int position = 0;; ++position) {
        const char* payload = parser.sdpMediaPayload(parsed, 0, position);
        if (payload == nullptr) {
            break;
        }
        if (IsDecimal(payload)) {  // anything else names no payload type
            summary.payloadTypes.push_back(DecimalValue(payload));
        }
    }
    summary.toTag = message.To().tag;
    return summary;
}

}  // namespace dialer::sip
