#pragma once

// The item of every queue of the SIP stack: a user command, a received datagram, a
// message to send again, or a timer.

#include <array>
#include <cstdint>
#include <string>

namespace dialer::sip {

// Commands from the window, as their kind numbers.
//   PlaceCall      text: number; callId; numbers[0]: RTP port, numbers[1]: codec index;
//                  strings[0]: user, strings[1]: password
//   SendDigit      numbers[0]: 0..9 for "0".."9", 10 for "*", 11 for "#"
//   SpeakerLevel, MicrophoneLevel   numbers[0]: slider value
//   Register       text: comma-separated numbers; strings[0]: user, strings[1]: password
enum class Command : int {
    PlaceCall = 1,
    SendDigit = 6,
    HangUp = 7,
    SpeakerLevel = 8,
    MicrophoneLevel = 9,
    Register = 10,
    Answer = 11,
    Reject = 12,
    UnregisterAll = 13,
};

// Received datagrams, by the source port they came from.
enum class Received : int {
    Datagram = 2,          // source port below 65001
    HighPortDatagram = 6,  // source port 65001 or higher: may be raw text for the window
};
inline constexpr int kFirstHighSourcePort = 65001;

// Timers, as their kind numbers.
enum class Timer : int {
    Retransmission = 5,
    NoAnswer = 6,
    KeepAlive = 8,
    RegisterResend = 10,
    RegistrationRefresh = 11,
    DeleteRegistration = 12,
    RepeatCancel = 13,
    AnswerResend = 14,  // the 200 to an incoming INVITE, until its ACK
    RelayCheck = 15,
};

struct StackEvent {
    int kind = 0;
    std::string text;
    std::string callId;
    std::string sourceAddress;  // received datagrams
    int sourcePort = 0;
    std::int64_t dueTime = 0;  // timers: seconds since 1970
    int retransmissionTag = -1;
    std::array<std::string, 3> strings;
    std::array<int, 3> numbers{};
};

}  // namespace dialer::sip
