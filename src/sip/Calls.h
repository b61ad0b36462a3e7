#pragma once

// Call signalling, one call at a time: placing a call with INVITE (answering a proxy
// challenge), its retransmission and no-answer timers, every response class, hang-up with
// BYE or CANCEL, incoming INVITE with answer and reject, re-INVITE and hold, BYE and
// CANCEL from the far end. Media starts and stops through the user agent's media
// session. Runs on the worker thread; the window learns of each step by a posted event.

#include <optional>
#include <string>
#include <vector>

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
    static constexpr int kFirstInviteCSeq = 101;
    // Our 200 to an incoming INVITE: resent after 1 s, then at doubling gaps of at most
    // 4 s, until the ACK; a call without ACK this long after the 200 is ended with BYE.
    static constexpr int kFirstAnswerResendSeconds = 1;
    static constexpr int kLongestAnswerResendSeconds = 4;
    static constexpr int kAckWaitSeconds = 32;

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
    void OnAck(const IncomingMessage& request) override;
    void OnResponse(int code, const IncomingMessage& response) override;
    void OnTimer(const StackEvent& timer) override;

    // A call is being set up, ringing or up.
    bool InCall() const { return inCall_; }
    const std::string& CurrentCallId() const { return currentCallId_; }

private:
    CallRecord* Current();
    void DeleteCurrent();
    void HangUpCall(CallRecord& call);
    // The media an answer to an outgoing call asks for: nothing when its SDP is unusable
    // (the window is told) or names no codec of ours (the call is hung up).
    struct AnswerMedia {
        std::string address;
        int port = 0;
        int codec = 0;
    };
    std::optional<AnswerMedia> ReadAnswer(CallRecord& call, const SipMessage& message);
    // Media of an outgoing call from a 183 or 2xx; false when the call cannot go on.
    bool ApplyAnswer(CallRecord& call, const SipMessage& message);
    // Starts media towards `address`:`port` with codec index `codec`, unless it runs
    // there already; true when the media runs.
    bool MoveMedia(CallRecord& call, const std::string& address, int port, int codec);
    void AnswerReInvite(CallRecord& call, const IncomingMessage& request);
    void ScheduleAnswerResend(const std::string& callId, const std::string& text, int gap,
                              int sinceAnswer);
    void ResendAnswer(const StackEvent& timer);
    void StopMedia(CallRecord& call);
    void PrepareMedia(int localPort);
    // BYE or CANCEL from the far end: `event`, then 2005.
    void EndByFarEnd(CallRecord& call, int event);
    bool StartMedia(const std::string& address, int port, const std::string& codecName);
    // The STUN mapping of the chosen local port, and the address and port the SDP offers.
    void ChooseMediaAddress(CallRecord& call, int localPort);
    void SendText(const std::optional<std::string>& text);
    void SendMessage(const std::optional<SipMessage>& message);
    void Respond(const SipMessage& request, std::string_view statusLine, int selector);
    // The BYE of a connected call.
    std::optional<SipMessage> ByeOf(const CallRecord& call);
    // Sends the BYE or CANCEL of the pending kind and resends it until answered.
    void SendEnding(CallRecord& call, const std::string& text);
    // The INVITE again with credentials for `challenge`; false when it cannot be built.
    bool SendCredentials(CallRecord& call, const Challenge& challenge);
    // A 2xx to an INVITE of `call` (none when the call is gone).
    void OnInviteAccepted(CallRecord* call, const IncomingMessage& response);
    void ScheduleResend(const std::string& callId, int tag, const std::string& text, int seconds);
    // The 200 answering an INVITE with the local SDP; the call keeps it for the BYE.
    std::optional<std::string> AnswerInvite(const CallRecord& call, const std::string& inviteText);
    // The codec indexes the media session cannot run, left out of offers and answers.
    std::vector<int> UnavailableCodecs();

    SipUserAgent& agent_;
    std::string currentCallId_;
    bool inCall_ = false;
    int pending_ = kNone;
    int resends_ = 0;
    int preparedRtpPort_ = 0;  // the local RTP port the media session was last opened on
};

}  // namespace dialer::sip
