#pragma once

// Registration of the subscriber's numbers with the proxy: REGISTER for 300 s, the digest
// answer to a 401, the refresh at nine tenths of the granted expiry, the resend every
// 10 s until a 2xx arrives (growing up to 300 s while the proxy refuses), and
// un-registering. Every REGISTER on a Call-ID carries a CSeq one above the one before.
// Runs on the worker thread.

#include <functional>
#include <string>
#include <vector>

#include "sip/SipHandlers.h"

namespace dialer::sip {

class SipUserAgent;
struct CallRecord;

class Registrations final : public RegistrationHandler {
public:
    static constexpr int kRequestedExpiry = 300;
    static constexpr int kResendSeconds = 10;
    static constexpr int kUnregisterResendSeconds = 15;
    static constexpr int kDeleteSeconds = 15;
    static constexpr int kLongestResendSeconds = 300;
    // A refresh never comes sooner than this after the 2xx, whatever the grant.
    static constexpr int kShortestRefreshSeconds = 5;

    // `callInProgress` tells whether a call is set up or up: a failed REGISTER is then not
    // reported, since the window takes every failure code for the call's.
    Registrations(SipUserAgent& agent, std::function<bool()> callInProgress);

    void Register(const StackEvent& command) override;
    void UnregisterAll() override;
    void OnResponse(int code, const IncomingMessage& response) override;
    void OnTimer(const StackEvent& timer) override;

private:
    // REGISTER for the record with its requested expiry and the next CSeq of its Call-ID;
    // `challenge` is the 401 it answers.
    void Send(const std::string& callId, const IncomingMessage* challenge);
    // A final refusal of the registration: told to the window once, resent later and later.
    void Refused(const std::string& callId, int code);
    void Schedule(int kind, const std::string& callId, int delaySeconds);
    std::vector<std::string> RegistrationIds();
    void Unregister(const std::string& callId, int timerKind, int delaySeconds);

    SipUserAgent& agent_;
    std::function<bool()> callInProgress_;
};

}  // namespace dialer::sip
