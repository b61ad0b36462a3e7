#pragma once

// The numbers through which the main window's session is driven: posted messages,
// session event codes (the first parameter of kSessionEvent), and window timers.

#include <chrono>
#include <cstdint>

#include "platform/MessagePoster.h"

namespace dialer::app {

using platform::kUserMessageBase;

// Posted messages.
inline constexpr std::uint32_t kCloseMessage = 0x0010;  // close the window (log off first)
inline constexpr std::uint32_t kSessionEvent = kUserMessageBase + 1;       // 1025
inline constexpr std::uint32_t kSipPortFailed = kUserMessageBase + 2;      // 1026
inline constexpr std::uint32_t kCallAbandoned = kUserMessageBase + 3;      // 1027
inline constexpr std::uint32_t kShowLogin = kUserMessageBase + 4;          // 1028
inline constexpr std::uint32_t kLoginAnswer = kUserMessageBase + 22;       // 1046
inline constexpr std::uint32_t kBalanceAnswer = kUserMessageBase + 24;     // 1048
inline constexpr std::uint32_t kRateAnswer = kUserMessageBase + 56;        // 1080
inline constexpr std::uint32_t kTrayCallback = kUserMessageBase + 33;      // 1057
inline constexpr std::uint32_t kTypedCharacter = kUserMessageBase + 40;    // 1064
inline constexpr std::uint32_t kRingDownloadDone = kUserMessageBase + 51;  // 1075
// Parameter 1: a content request; any other: the next ring-tone download.
inline constexpr std::uint32_t kRingQueueNext = kUserMessageBase + 52;  // 1076

// Session events.
enum SessionEventCode : int {
    kEventCalling = 2,
    kEventLoggingIn = 8,
    kEventRemoteRinging = 180,
    kEventEarlyMedia = 183,
    kEventConnected = 200,
    kEventAnswerUnusable = 488,
    kEventCallEnded = 1000,
    kEventCancelSent = 2000,
    kEventEndedLocally = 2001,
    kEventRemoteCancelled = 2002,
    kEventMailWaiting = 2003,
    kEventNoMailWaiting = 2004,
    kEventRemoteHungUp = 2005,
    kEventIncomingCall = 3000,
    kEventRelaySilent = 5200,
};

// Window timers of the main window, with their periods.
struct WindowTimer {
    int id;
    std::chrono::milliseconds period;
};
inline constexpr WindowTimer kCallTimer{100, std::chrono::milliseconds(1000)};
inline constexpr WindowTimer kBalanceTimer{200, std::chrono::milliseconds(60000)};
inline constexpr WindowTimer kBalanceRefreshTimer{201, std::chrono::milliseconds(5000)};
inline constexpr WindowTimer kIncomingCallTimer{202, std::chrono::milliseconds(35000)};
inline constexpr WindowTimer kLoginAtStartTimer{203, std::chrono::milliseconds(50)};
// The pause in typing after which the price of the number is looked up.
inline constexpr WindowTimer kRateLookupTimer{204, std::chrono::milliseconds(600)};
inline constexpr WindowTimer kLogOffTimer{205, std::chrono::milliseconds(2000)};
inline constexpr WindowTimer kRingQueueTimer{206, std::chrono::milliseconds(500)};
inline constexpr WindowTimer kNumberBoxTimer{207, std::chrono::milliseconds(500)};

// Results of the modal login window.
inline constexpr int kLoginResultClose = 100;
inline constexpr int kLoginResultOk = 1;

// Settings window results and tabs.
inline constexpr int kSettingsResultRestart = 1;
inline constexpr int kSettingsResultAudioDevice = 2;
inline constexpr int kSettingsTabProxy = 3;

// Built-in sounds: the ring (incoming ring and local ringback) and the key tones.
inline constexpr int kRingSound = 195;
inline constexpr int kFirstKeyTone = 143;  // "1"; "2".."9" follow
inline constexpr int kKeyToneZero = 155;
inline constexpr int kKeyToneStar = 152;
inline constexpr int kKeyToneHash = 167;

}  // namespace dialer::app
