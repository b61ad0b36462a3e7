#pragma once

// Call signalling, one call at a time: placing a call with INVITE (answering a proxy
// challenge), its retransmission and no-answer timers, every response class, hang-up with
// BYE or CANCEL, incoming INVITE with answer and reject, re-INVITE and hold, BYE and
// CANCEL from the far end. Media starts and stops through the user agent's media
// session. Runs on the worker thread; the window learns of each step by a posted event.

#include <optional>
#include <string>

#include "sip/CallRecord.h"
#include "sip/SdpBody.h"
#include "sip/SipHandlers.h"

namespace dialer::sip {

class SipUserAgent;

class Calls final : public CallHandler {
public:
    static constexpr int kFirstResendSeconds = 4;
    static constexpr int kResendSeconds = 2;
    static constexpr int kMostResends = 4;
    static constexpr int kNoAnswerSeconds = 60;
    static constexpr int kRepeatCancelSeconds = 3;

    // Pending transaction kinds.
    enum Pending : int { kNone = 0, kInvite = 1, kCancel = 3, kBye = 4 };

    explicit Calls(SipUserAgent& agent) : agent_(agent) {}

    void PlaceCall(const StackEvent& command) override;
    void HangUp() override;
    void Answer() override;
    void Reject() override;
    void OnInvite(const IncomingMessage& request) override;
    void OnBye(const IncomingMessage& request) override;
    void OnCancel(const IncomingMessage& request) override;
    void OnResponse(int code, const IncomingMessage& response) override;
    void OnTimer(const StackEvent& timer) override;

    // A call is being set up, ringing or up.
    bool InCall() const { return inCall_; }
    const std::string& CurrentCallId() const { return currentCallId_; }

private:
    CallRecord* Current();
    void DeleteCurrent();
    void HangUpCall(CallRecord& call);
    // Media of an outgoing call from a 183 or 2xx; false when the call cannot go on.
    bool ApplyAnswer(CallRecord& call, const SipMessage& message);
    void StopMedia(CallRecord& call);
    void PrepareMedia(int localPort);
    // BYE or CANCEL from the far end: `event`, then 2005.
    void EndByFarEnd(CallRecord& call, int event);
    bool StartMedia(const std::string& address, int port, const std::string& codecName);
    // The NAT test from the chosen local port, and the address and port the SDP offers.
    void ChooseMediaAddress(CallRecord& call, int localPort);
    void SendText(const std::optional<std::string>& text);
    void SendMessage(const std::optional<SipMessage>& message);
    void Respond(const SipMessage& request, std::string_view statusLine, int selector);
    void AckFrom(const std::string& storedText, const SipMessage& fallback,
                 const std::string& user);
    void ScheduleResend(const std::string& callId, int tag, const std::string& text, int seconds);
    // The 200 answering an INVITE with the local SDP; the call keeps it for the BYE.
    std::optional<std::string> AnswerInvite(const CallRecord& call, const std::string& inviteText);

    SipUserAgent& agent_;
    std::string currentCallId_;
    bool inCall_ = false;
    int pending_ = kNone;
    int resends_ = 0;
    int negotiatedCodec_ = 0;
    int preparedRtpPort_ = 0;  // the local RTP port the media session was last opened on
    std::string lastRemoteAddress_;
    int lastRemotePort_ = 0;
};

}  // namespace dialer::sip
