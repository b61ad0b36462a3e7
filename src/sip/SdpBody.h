#pragma once

// The SDP of the dialer's INVITEs and 200 answers, and the reading of a received offer or
// answer.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sip/SipMessage.h"

namespace dialer::sip {

// The ptime every SDP offers.
inline constexpr const char* kPtime = "60";

// The SDP for a codec index (0 G.723, 1 G.729, 2 G.711), the local RTP port and address;
// nothing for an index without a codec order. The codec indexes in `unavailable` (ones
// the engine cannot run) are left out of the media line and their rtpmap lines.
std::optional<std::string> LocalSdp(int codecIndex, int rtpPort, const std::string& rtpAddress,
                                    std::span<const int> unavailable = {});

// Replaces the first body of a message that has one with the SDP and sets Content-Length
// to its length; false (message unchanged) without a body or a codec order.
bool SetSdp(SipMessage& message, int codecIndex, int rtpPort, const std::string& rtpAddress,
            std::span<const int> unavailable = {});

struct SdpSummary {
    std::string address;            // session-level "c=" address, else the "o=" address
    int port = 0;                   // of the first media line
    std::vector<int> payloadTypes;  // of the first media line, in order
    std::string toTag;              // the To header's "tag" parameter
};

// The first body read as SDP; nothing without a body, a media line or an address.
std::optional<SdpSummary> ReadSdp(const SipMessage& message);

}  // namespace dialer::sip
