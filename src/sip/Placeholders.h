#pragma once

// Stand-ins for the parts of the SIP stack that later work supplies. Each does nothing
// and says so; none claims success.
//   MediaNotBuilt            no media engine: never initialised, no sound
//   NatTestNotRun            no NAT test is made: the NAT type stays 5
//   RegistrationsNotBuilt    register commands, REGISTER responses and their timers are
//                            ignored: no REGISTER is sent
//   CallsNotBuilt            a placed call ends at once, locally (event 2001); received
//                            INVITE, BYE and CANCEL requests stay unanswered
//   NotificationsNotBuilt    NOTIFY requests stay unanswered

#include "sip/CallMedia.h"
#include "sip/NatTypeProbe.h"
#include "sip/SipHandlers.h"

namespace dialer::sip {

class SipUserAgent;

class MediaNotBuilt final : public CallMedia {
public:
    bool InitChannel(const std::string& /*deviceName*/, int /*deviceIndex*/) override {
        return false;
    }
    bool Initialised() const override { return false; }
    void SendDigit(int /*digit*/) override {}
    void SetSpeakerLevel(int /*level*/) override {}
    void SetMicLevel(int /*level*/) override {}
    bool PrepareLocalPort(int /*port*/) override { return false; }
    bool StartMedia(const std::string& /*address*/, int /*port*/,
                    const std::string& /*codecName*/) override {
        return false;
    }
    void StopMedia() override {}
};

class NatTestNotRun final : public NatTypeProbe {
public:
    NatProbeResult Run(const std::string& /*stunServer*/, int /*stunPort*/, int /*localPort*/,
                       std::stop_token /*stop*/) override {
        return {};
    }
    NatProbeResult MapPort(const std::string& /*stunServer*/, int /*stunPort*/,
                           int /*localPort*/) override {
        return {};
    }
    void PreparePort(const std::string& /*stunServer*/, int /*stunPort*/,
                     int /*localPort*/) override {}
};

class RegistrationsNotBuilt final : public RegistrationHandler {
public:
    void Register(const StackEvent& /*command*/) override {}
    void UnregisterAll() override {}
    void OnResponse(int /*code*/, const IncomingMessage& /*response*/) override {}
    void OnTimer(const StackEvent& /*timer*/) override {}
};

class CallsNotBuilt final : public CallHandler {
public:
    explicit CallsNotBuilt(SipUserAgent& agent) : agent_(agent) {}
    void PlaceCall(const StackEvent& command) override;
    void HangUp() override {}
    void Answer() override {}
    void Reject() override {}
    void OnInvite(const IncomingMessage& /*request*/) override {}
    void OnBye(const IncomingMessage& /*request*/) override {}
    void OnCancel(const IncomingMessage& /*request*/) override {}
    void OnAck(const IncomingMessage& /*request*/) override {}
    void OnResponse(int /*code*/, const IncomingMessage& /*response*/) override {}
    void OnTimer(const StackEvent& /*timer*/) override {}

private:
    SipUserAgent& agent_;
};

class NotificationsNotBuilt final : public NotifyHandler {
public:
    void OnNotify(const IncomingMessage& /*request*/) override {}
};

SipHandlers PlaceholderHandlers(SipUserAgent& agent);

}  // namespace dialer::sip
