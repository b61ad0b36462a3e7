#pragma once

// The main window's handle on the SIP stack. Every operation returns at once; the SIP
// worker thread carries it out and reports through posted session events.

#include <string>

#include "app/SipConfiguration.h"
#include "platform/MessagePoster.h"

namespace dialer::app {

struct CallerInfo {
    std::string callerNumber;
    std::string displayName;
    std::string callId;
    std::string calledNumber;  // the subscriber's number that was called
};

class SipStack {
public:
    virtual ~SipStack() = default;

    // Opens the SIP transport on the local port and the local listener; on failure posts
    // kSipPortFailed to the window and returns false.
    virtual bool Init(platform::MessagePoster& window, int localPort) = 0;
    // 0 on success; 2 without effect when the user ID, the PIN or the proxy is empty; 3
    // when the SIP transport could not move to the configured local port (the socket
    // error message is shown and kSipPortFailed posted; the stack keeps its old port).
    virtual int Configure(const SipConfiguration& configuration) = 0;
    // 0 when queued; 4 (nothing queued) before user ID and PIN are configured.
    virtual int MakeCall(const std::string& number, int rtpPort, int codecChoice) = 0;
    virtual void SendDigit(char key) = 0;
    virtual void HangUp() = 0;
    virtual void SetSpeakerLevel(int level) = 0;
    virtual void SetMicLevel(int level) = 0;
    virtual void Register(const std::string& didList) = 0;
    virtual void Answer() = 0;
    virtual void Reject() = 0;
    virtual void UnregisterAll() = 0;
    virtual CallerInfo GetCaller() const = 0;
    virtual void PrepareForSettings() = 0;
    virtual void ApplyAudioDevice(const std::string& name, int index) = 0;
};

}  // namespace dialer::app
