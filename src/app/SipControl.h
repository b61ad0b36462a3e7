#pragma once

// The window's handle on the SIP stack: it owns the SIP transport, the local listener,
// the queues and the user agent; each operation queues one command for the SIP worker
// thread and returns at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SipStack.h"
#include "sip/EventQueue.h"
#include "sip/SipTransport.h"
#include "sip/SipUserAgent.h"

namespace dialer::app {

// The local listener that receives raw text from other programs on this machine.
inline constexpr std::uint16_t kLocalListenerPort = 65123;
// The RTP port used when a call is placed with none.
inline constexpr int kDefaultRtpPort = 20000;
// SIP datagrams of this length or shorter are ignored.
inline constexpr std::size_t kSipMinimumLength = 200;
// Received datagrams waiting for the worker beyond this many push out the oldest.
inline constexpr std::size_t kReceivedQueueCapacity = 1000;

class SipControl final : public SipStack {
public:
    using Clock = std::function<std::int64_t()>;  // seconds since 1970

    // `services` builds the user agent (socket error messages through its alerts); the
    // parts left empty take their stand-ins, and the clock defaults to `clock`.
    explicit SipControl(Clock clock = {}, sip::UserAgentServices services = {});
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
    // The stack after Init: none before it or after a failed one.
    sip::SipUserAgent* UserAgent() { return agent_.get(); }
    sip::SipTransport* Transport() { return transport_.get(); }
    sip::EventQueue& Received() { return received_; }

    // The Call-ID of an outgoing call: 32 lowercase hex digits drawn at random, so that it
    // reveals nothing of the subscriber and never repeats.
    static std::string NewCallId();

    // The local IPv4 address the stack advertises: that of the interface which routes to
    // the proxy, 127.0.0.1 for a proxy on loopback (or one that cannot be reached).
    static std::string LocalAddressTowards(const std::string& proxyHost, int proxyPort);

private:
    void Queue(sip::Command command, std::unique_ptr<sip::StackEvent> event = nullptr);
    // A port outside 1..65535 is refused before any bind, with the message a bind would
    // give; EINVAL.
    int RefuseInvalidPort();

    Clock clock_;
    sip::UserAgentServices services_;
    sip::EventQueue commands_;
    sip::EventQueue received_{kReceivedQueueCapacity};
    platform::MessagePoster* window_ = nullptr;
    std::unique_ptr<sip::SipTransport> transport_;
    std::unique_ptr<sip::SipTransport> listener_;
    std::unique_ptr<sip::SipUserAgent> agent_;  // destroyed first: its worker sends
    bool threadsStarted_ = false;
    std::optional<SipConfiguration> configuration_;
    std::string user_;
    std::string pin_;
};

}  // namespace dialer::app
