#pragma once

// The media session of a call as the SIP stack drives it: the engine channel on the
// chosen audio device, DTMF and levels, and the RTP stream towards the far end.

#include <string>

namespace dialer::sip {

class CallMedia {
public:
    virtual ~CallMedia() = default;

    // Starts the engine and opens the channel on the named device; true when sound works
    // (the sound-ready flag).
    virtual bool InitChannel(const std::string& deviceName, int deviceIndex) = 0;
    // The engine has started.
    virtual bool Initialised() const = 0;

    virtual void SendDigit(int digit) = 0;  // 0..9, 10 for "*", 11 for "#"
    virtual void SetSpeakerLevel(int level) = 0;
    virtual void SetMicLevel(int level) = 0;  // 0 mutes

    // Whether the engine can run the codec of this name ("G.723", ...); a codec it cannot
    // is neither offered nor accepted. A media side that cannot tell says yes.
    virtual bool CanRun(const std::string& /*codecName*/) { return true; }

    virtual bool PrepareLocalPort(int port) = 0;
    // In relay mode (VPN) the channel is bound to the loopback address only: its packets
    // reach the far end through the local relay, and nothing reaches it around the relay.
    virtual void SetRelayMode(bool /*on*/) {}
    virtual bool StartMedia(const std::string& address, int port, const std::string& codecName) = 0;
    virtual void StopMedia() = 0;
};

}  // namespace dialer::sip
