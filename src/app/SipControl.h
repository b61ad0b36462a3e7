#pragma once

// The window's handle on the SIP stack: each operation queues one command for the SIP
// worker thread and returns at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SipStack.h"
#include "platform/UdpSocket.h"
#include "sip/EventQueue.h"

namespace dialer::app {

// The local listener that receives raw text from other programs on this machine.
inline constexpr std::uint16_t kLocalListenerPort = 65123;
// The RTP port used when a call is placed with none.
inline constexpr int kDefaultRtpPort = 20000;

class SipControl final : public SipStack {
public:
    using Clock = std::function<std::int64_t()>;  // seconds since 1970

    explicit SipControl(Clock clock = {});
    ~SipControl() override;

    bool Init(platform::MessagePoster& window, int localPort) override;
    int Configure(const SipConfiguration& configuration) override;
    int MakeCall(const std::string& number, int rtpPort, int codecChoice) override;
    void SendDigit(char key) override;
    void HangUp() override;
    void SetSpeakerLevel(int level) override;
    void SetMicLevel(int level) override;
    void Register(const std::string& didList) override;
    void Answer() override;
    void Reject() override;
    void UnregisterAll() override;
    CallerInfo GetCaller() const override;
    void PrepareForSettings() override;
    void ApplyAudioDevice(const std::string& name, int index) override;

    // The queue the SIP worker thread takes its commands from.
    sip::EventQueue& Commands() { return commands_; }
    // The configuration of the last successful Configure.
    const std::optional<SipConfiguration>& Configuration() const { return configuration_; }

    // The Call-ID of an outgoing call: the MD5 of the time in seconds, the number, the
    // user ID and the PIN, as 32 lowercase hex digits.
    static std::string CallIdFor(std::int64_t seconds, const std::string& number,
                                 const std::string& user, const std::string& pin);

private:
    void Queue(sip::Command command, std::unique_ptr<sip::StackEvent> event = nullptr);

    Clock clock_;
    sip::EventQueue commands_;
    std::optional<platform::UdpSocket> sipSocket_;
    std::optional<platform::UdpSocket> localListener_;
    std::optional<SipConfiguration> configuration_;
    std::string user_;
    std::string pin_;
};

}  // namespace dialer::app
