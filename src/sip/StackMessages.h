#pragma once

// What the SIP stack posts to the main window: the message numbers and the session event
// codes carried in the first parameter of kSessionEventMessage. The window side keeps its
// own names for the same numbers (they must stay equal).

#include <cstdint>

#include "platform/MessagePoster.h"

namespace dialer::sip {

inline constexpr std::uint32_t kSessionEventMessage = platform::kUserMessageBase + 1;    // 1025
inline constexpr std::uint32_t kCallAbandonedMessage = platform::kUserMessageBase + 3;   // 1027
inline constexpr std::uint32_t kContentNoticeMessage = platform::kUserMessageBase + 52;  // 1076
inline constexpr std::uint32_t kRawTextMessage = platform::kUserMessageBase + 53;        // 1077

// Session events of calls and notifications (status codes 300 to 699 are posted as they
// are).
enum StackEventCode : int {
    kCallSettingUp = 2,
    kInviteNotBuilt = 5,
    kRemoteRinging = 180,
    kEarlyMedia = 183,
    kCallConnected = 200,
    kAnswerUnusable = 488,
    kCallEnded = 1000,
    kCancelSent = 2000,
    kCallEndedLocally = 2001,
    kRemoteCancelled = 2002,
    kMailWaiting = 2003,
    kNoMailWaiting = 2004,
    kRemoteHungUp = 2005,
    kIncomingCall = 3000,
    // VPN mode: the relay server has not answered what the relay sent it.
    kRelaySilent = 5200,
};

}  // namespace dialer::sip
