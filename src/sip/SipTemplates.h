#pragma once

// The fixed texts every request the dialer originates starts from, the SDP body, and
// the header literals of the response builder. The runs of "1" and "x" are filler that
// is always overwritten through the parsed message.

#include <cstddef>
#include <string>
#include <string_view>

namespace dialer::sip {

// REGISTER with credentials / without, expiry 0 ("Contact: *").
extern const std::string_view kRegisterTemplateRU;
extern const std::string_view kRegisterTemplateRN;
// REGISTER with credentials / without, carrying {EX_VALUE} and {NAT_TYPE}.
extern const std::string_view kRegisterTemplateRA;
extern const std::string_view kRegisterTemplateRB;
// INVITE without credentials / with (Proxy-Authorization, CSeq 102).
extern const std::string_view kInviteTemplateIN;
extern const std::string_view kInviteTemplateIA;
// The SDP of every INVITE and 200 sent: {RTP_IP} twice, {RTP_PORT}, {CODEC_LIST}, {PTIME}.
extern const std::string_view kSdpTemplate;

// The largest text a substitution may produce (the stack's message buffer).
inline constexpr std::size_t kMessageBufferSize = 4000;

// Replaces the first occurrence of `placeholder`; false (text unchanged) when there is
// none or the result would not fit the message buffer.
bool Substitute(std::string& text, std::string_view placeholder, std::string_view value);

}  // namespace dialer::sip
