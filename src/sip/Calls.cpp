#include "sip/Calls.h"

#include <algorithm>
#include <climits>

#include "platform/Md5.h"
#include "sip/CodecTable.h"
#include "sip/SipUserAgent.h"

namespace dialer::sip {
namespace {

constexpr const char* kHoldAddress = "0.0.0.0";
constexpr std::string_view kTrying = "SIP/2.0 100 Trying";
constexpr std::string_view kRinging = "SIP/2.0 180 Ringing";
constexpr std::string_view kOk = "SIP/2.0 200 OK";
constexpr std::string_view kBusyHere = "SIP/2.0 486 Busy Here";
constexpr std::string_view kRequestTerminated = "SIP/2.0 487 Request Terminated";
constexpr std::string_view kNotAcceptableHere = "SIP/2.0 488 Not Acceptable Here";

// A display name without the double quotes it may come in.
std::string Unquoted(const std::string& name) {
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        return name.substr(1, name.size() - 2);
    }
    return name;
}

bool IsCallSetUp(int state) {
    return state == kStateInviteSent || state == kStateTrying || state == kStateCredentialsSent;
}

// The To tag of the answers this side gives to an incoming INVITE.
std::string LocalTag(const std::string& callId) {
    return platform::Md5Hex("answer" + callId).substr(0, 16);
}

}  // namespace

CallRecord* Calls::Current() {
    const auto found = agent_.Calls().find(currentCallId_);
    return currentCallId_.empty() || found == agent_.Calls().end() ? nullptr : &found->second;
}

void Calls::DeleteCurrent() {
    agent_.Calls().erase(currentCallId_);
    currentCallId_.clear();
    inCall_ = false;
    agent_.PrepareMediaPortWhenIdle();  // the next call's port, asked afresh
}

void Calls::SendText(const std::optional<std::string>& text) {
    if (text) {
        agent_.SendToProxy(*text);
    }
}

void Calls::SendMessage(const std::optional<SipMessage>& message) {
    if (message) {
        SendText(message->Serialise());
    }
}

void Calls::Respond(const SipMessage& request, std::string_view statusLine, int selector) {
    ResponseExtras extras;
    extras.contactUser = request.RequestUri().user;
    SendText(BuildResponse(agent_.Settings().endpoints, request, statusLine, selector, extras));
}

void Calls::ScheduleResend(const std::string& callId, int tag, const std::string& text,
                           int seconds) {
    auto timer = std::make_unique<StackEvent>();
    timer->kind = static_cast<int>(Timer::Retransmission);
    timer->callId = callId;
    timer->retransmissionTag = tag;
    timer->text = text;
    agent_.Schedule(std::move(timer), seconds);
}

void Calls::ChooseMediaAddress(CallRecord& call, int localPort) {
    call.localRtpPort = localPort;
    const NatProbeResult nat = agent_.MapMediaPort(localPort);
    if (nat.ran && !nat.mappedAddress.empty() && nat.mappedPort > 0) {
        call.rtpAddress = nat.mappedAddress;
        call.rtpPort = nat.mappedPort;
    } else {
        call.rtpAddress = agent_.Settings().endpoints.localAddress;
        call.rtpPort = localPort;
    }
}

void Calls::PlaceCall(const StackEvent& command) {
    if (inCall_) {
        CallRecord* current = Current();
        if (current == nullptr || current->state != kStateTerminating) {
            // One call at a time; the window hears of the refusal so it never stays
            // "calling".
            agent_.PostEvent(kCallEndedLocally);
            return;
        }
        // The call before is over for the subscriber: its BYE or CANCEL went out and the
        // window was told. The new call does not wait for the far end's answer to it.
        DeleteCurrent();
    }
    const bool initialised =
        agent_.WithMedia([](CallMedia* media) { return media != nullptr && media->Initialised(); });
    if (!initialised || !agent_.Settings().soundReady) {
        ShowLanguageError(agent_.Alerts(),
                          initialised ? "IDS_NO_SOUND_CARD_ERR" : "IDS_FAILED_INIT_VOICE_LIB_ERR");
        agent_.PostEvent(kCallEndedLocally);
        return;
    }
    CallRecord call;
    call.callId = command.callId;
    call.number = command.text;
    call.cseq = kFirstInviteCSeq;
    call.state = kStateCreated;
    call.credentialUser = command.strings[0];
    call.password = command.strings[1];
    call.codecIndex = command.numbers[1];
    call.unavailableCodecs = UnavailableCodecs();
    const int localPort = agent_.NextRtpPort();
    agent_.PostEvent(kCallSettingUp);
    ChooseMediaAddress(call, localPort);

    const std::optional<std::string> registered =
        agent_.WithRegistrations([](const CallMap& map) -> std::optional<std::string> {
            return map.empty() ? std::nullopt : std::optional(map.rbegin()->second.number);
        });
    const std::optional<std::string> invite = BuildInvite(
        agent_.Settings().endpoints, call, InviteRequest{registered, call.credentialUser, {}});
    if (!invite) {
        agent_.PostEvent(kInviteNotBuilt);
        return;
    }
    agent_.SendToProxy(*invite);
    call.firstInvite = *invite;
    call.latestInvite = *invite;
    call.state = kStateInviteSent;
    currentCallId_ = call.callId;
    agent_.Calls().insert_or_assign(call.callId, call);
    resends_ = 0;
    pending_ = kInvite;
    ScheduleResend(call.callId, kInvite, *invite, kFirstResendSeconds);
    agent_.PostEvent(kCallSettingUp);
    auto noAnswer = std::make_unique<StackEvent>();
    noAnswer->kind = static_cast<int>(Timer::NoAnswer);
    noAnswer->callId = call.callId;
    agent_.Schedule(std::move(noAnswer), kNoAnswerSeconds);
    inCall_ = true;
}

void Calls::HangUp() {
    if (CallRecord* call = Current()) {
        HangUpCall(*call);
    }
}

void Calls::StopMedia(CallRecord& call) {
    if (call.mediaActive) {
        agent_.WithMedia([](CallMedia* media) {
            if (media != nullptr) {
                media->StopMedia();
            }
        });
        call.mediaActive = false;
    }
}

void Calls::PrepareMedia(int localPort) {
    preparedRtpPort_ = localPort;
    agent_.WithMedia([localPort](CallMedia* media) {
        if (media != nullptr) {
            media->PrepareLocalPort(localPort);
        }
    });
}

bool Calls::StartMedia(const std::string& address, int port, const std::string& codecName) {
    const bool relayed = agent_.VpnOn();
    // A named pair, not a structured binding: clang's fuzz build cannot capture those.
    const auto destination = agent_.MediaDestination(preparedRtpPort_, address, port);
    return agent_.WithMedia([&](CallMedia* media) {
        if (media == nullptr) {
            return false;
        }
        media->SetRelayMode(relayed);
        return media->StartMedia(destination.first, destination.second, codecName);
    });
}

void Calls::HangUpCall(CallRecord& call) {
    StopMedia(call);
    const Endpoints endpoints = agent_.Settings().endpoints;
    std::optional<SipMessage> request;
    if (call.state == kStateConnected) {
        request = ByeOf(call);
        if (call.incoming) {
            agent_.ClearCaller();
        }
        agent_.PostEvent(kCallEnded);
        pending_ = kBye;
    } else {
        if (const std::optional<SipMessage> invite = SipMessage::Parse(call.latestInvite)) {
            request = BuildCancel(*invite, endpoints, call.number);
        }
        agent_.PostEvent(kCancelSent);
        pending_ = kCancel;
    }
    const std::optional<std::string> text = request ? request->Serialise() : std::nullopt;
    if (!text) {
        if (call.callId == currentCallId_) {
            DeleteCurrent();
        } else {
            agent_.Calls().erase(call.callId);
        }
        return;
    }
    SendEnding(call, *text);
    if (pending_ == kCancel) {
        auto repeat = std::make_unique<StackEvent>();
        repeat->kind = static_cast<int>(Timer::RepeatCancel);
        repeat->callId = call.callId;
        repeat->text = *text;
        agent_.Schedule(std::move(repeat), kRepeatCancelSeconds);
    }
}

std::optional<SipMessage> Calls::ByeOf(const CallRecord& call) {
    const Endpoints endpoints = agent_.Settings().endpoints;
    const std::optional<SipMessage> final = SipMessage::Parse(call.finalText);
    if (!final) {
        return std::nullopt;
    }
    // One above the CSeq of the INVITE, whatever number the far end put there.
    const int cseq = static_cast<int>(std::min<long long>(
        static_cast<long long>(DecimalValue(final->CSeqNumber())) + 1, INT_MAX));
    if (!call.incoming) {
        return BuildBye(*final, endpoints, call.number, cseq);
    }
    const std::optional<SipMessage> invite = SipMessage::Parse(call.latestInvite);
    return invite ? BuildIncomingBye(*final, *invite, endpoints, cseq) : std::nullopt;
}

void Calls::SendEnding(CallRecord& call, const std::string& text) {
    agent_.SendToProxy(text);
    call.state = kStateTerminating;
    resends_ = 0;
    ScheduleResend(call.callId, pending_, text, kFirstResendSeconds);
}

void Calls::OnTimer(const StackEvent& timer) {
    switch (static_cast<Timer>(timer.kind)) {
        case Timer::Retransmission: {
            CallRecord* call = timer.callId == currentCallId_ ? Current() : nullptr;
            if (call == nullptr) {
                return;
            }
            const bool setUp =
                call->state == kStateInviteSent || call->state == kStateCredentialsSent;
            const bool ending =
                call->state == kStateTerminating && timer.retransmissionTag != kInvite;
            if (!setUp && !ending) {
                return;  // answered meanwhile, or an INVITE resend left over from a hang-up
            }
            if (resends_ != kMostResends && pending_ != kNone) {
                agent_.SendToProxy(timer.text);
                ++resends_;
                ScheduleResend(timer.callId, timer.retransmissionTag, timer.text, kResendSeconds);
            } else if (setUp) {
                agent_.Post(kCallAbandonedMessage, 0);
                HangUpCall(*call);
            } else {
                DeleteCurrent();
                agent_.PostEvent(kCallEndedLocally);
            }
            break;
        }
        case Timer::NoAnswer: {
            CallRecord* call = timer.callId == currentCallId_ ? Current() : nullptr;
            if (call != nullptr &&
                (call->state == kStateTrying || call->state == kStateCredentialsSent)) {
                agent_.Post(kCallAbandonedMessage, 0);
                HangUpCall(*call);
            }
            break;
        }
        case Timer::RepeatCancel:
            agent_.SendToProxy(timer.text);
            break;
        case Timer::AnswerResend:
            ResendAnswer(timer);
            break;
        default:
            break;
    }
}

std::optional<Calls::AnswerMedia> Calls::ReadAnswer(CallRecord& call, const SipMessage& message) {
    const std::optional<SdpSummary> sdp = ReadSdp(message);
    if (!sdp) {
        StopMedia(call);
        agent_.PostEvent(kAnswerUnusable);
        return std::nullopt;
    }
    if (call.mediaActive && sdp->address == call.remoteAddress && sdp->port == call.remotePort) {
        // The same media as before (a 2xx after a 183): it goes on as it is.
        return AnswerMedia{sdp->address, sdp->port, call.mediaCodec};
    }
    const std::optional<Codec> codec =
        sdp->payloadTypes.empty() ? std::nullopt : CodecByPayloadType(sdp->payloadTypes.front());
    if (!codec) {
        HangUpCall(call);
        return std::nullopt;
    }
    call.codecIndex = codec->index;  // the call's codec from here on, also for a re-INVITE
    return AnswerMedia{sdp->address, sdp->port, codec->index};
}

bool Calls::ApplyAnswer(CallRecord& call, const SipMessage& message) {
    const std::optional<AnswerMedia> media = ReadAnswer(call, message);
    return media && MoveMedia(call, media->address, media->port, media->codec);
}

bool Calls::MoveMedia(CallRecord& call, const std::string& address, int port, int codec) {
    if (call.mediaActive && address == call.remoteAddress && port == call.remotePort &&
        codec == call.mediaCodec) {
        return true;  // nothing changes: the channel goes on as it is
    }
    StopMedia(call);
    const std::optional<Codec> found = CodecByIndex(codec);
    if (!found) {
        return false;
    }
    PrepareMedia(call.localRtpPort);
    call.mediaActive = true;
    call.remoteAddress = address.substr(0, 99);
    call.remotePort = port;
    call.mediaCodec = codec;
    StartMedia(address, port, found->name);
    return true;
}

void Calls::OnResponse(int code, const IncomingMessage& response) {
    const SipMessage& message = response.message;
    const std::string callId = message.CallIdNumber();
    const auto found = agent_.Calls().find(callId);
    CallRecord* call = found == agent_.Calls().end() ? nullptr : &found->second;
    const std::string method = message.CSeqMethod();
    const std::string to = message.To().uri.user;
    const bool toInvite = method == "INVITE";
    const Endpoints endpoints = agent_.Settings().endpoints;

    if (code < 200) {
        if (call == nullptr || call->incoming || !toInvite) {
            return;
        }
        // Any provisional answer shows the INVITE arrived: its resends stop.
        if (IsCallSetUp(call->state)) {
            call->state = kStateTrying;
        }
        if (pending_ == kInvite) {
            pending_ = kNone;
        }
        if (code == 180) {
            agent_.PostEvent(kRemoteRinging);
        } else if (code == 183 && call->state != kStateTerminating) {
            agent_.PostEvent(kEarlyMedia);
            ApplyAnswer(*call, message);
        }
        return;
    }
    if (code < 300) {
        if (toInvite) {
            OnInviteAccepted(call, response);
        } else if ((method == "CANCEL" || method == "BYE") &&
                   (pending_ == kCancel || pending_ == kBye)) {
            pending_ = kNone;
        }
        return;
    }
    // Only a final failure of an INVITE is acknowledged, from the answer itself: the same
    // transaction (branch and CSeq) as the INVITE it answers.
    if (toInvite) {
        SendMessage(BuildAck(message, endpoints, to));
    }
    const bool ours = call != nullptr && !call->incoming && toInvite;
    // A late answer to an INVITE sent before the latest one says nothing new.
    if (ours && DecimalValue(message.CSeqNumber()) < call->cseq) {
        return;
    }
    if (code == 407 && ours) {
        if (call->state == kStateConnected || call->state == kStateTerminating) {
            return;
        }
        const std::optional<Challenge> challenge =
            message.FirstChallenge(ChallengeHeader::ProxyAuthenticate);
        // A challenge to the credentials just sent refuses them, unless it only renews an
        // out-of-date nonce: the call ends as refused.
        if (challenge && (call->state != kStateCredentialsSent || challenge->stale) &&
            SendCredentials(*call, *challenge)) {
            return;
        }
    } else if (code == 401 || code == 407) {
        return;
    }
    // Any other final failure ends the call it belongs to.
    if (call != nullptr && callId == currentCallId_) {
        // A call that is being hung up (a BYE refused, a 486 crossing our CANCEL) was
        // already ended on screen: it ends quietly, without a failure to show.
        const bool hungUp = call->state == kStateTerminating;
        StopMedia(*call);
        DeleteCurrent();
        agent_.PostEvent(hungUp ? kCallEndedLocally : code);
    }
}

bool Calls::SendCredentials(CallRecord& call, const Challenge& challenge) {
    const std::optional<std::string> registered =
        agent_.WithRegistrations([](const CallMap& map) -> std::optional<std::string> {
            return map.empty() ? std::nullopt : std::optional(map.rbegin()->second.number);
        });
    // A new transaction: the next CSeq and a branch of its own.
    const int cseq = call.cseq < kFirstInviteCSeq + 1 ? kFirstInviteCSeq + 1 : call.cseq + 1;
    const std::optional<std::string> invite = BuildInvite(
        agent_.Settings().endpoints, call,
        InviteRequest{registered, call.credentialUser,
                      Credentials{call.credentialUser, call.password, challenge}, cseq});
    if (!invite) {
        return false;
    }
    agent_.SendToProxy(*invite);
    pending_ = kInvite;
    call.cseq = cseq;
    call.state = kStateCredentialsSent;
    ScheduleResend(call.callId, kInvite, *invite, kFirstResendSeconds);
    call.latestInvite = *invite;
    return true;
}

void Calls::OnInviteAccepted(CallRecord* call, const IncomingMessage& response) {
    const SipMessage& message = response.message;
    const Endpoints endpoints = agent_.Settings().endpoints;
    const std::string callId = message.CallIdNumber();
    // A 2xx of an INVITE of ours (its From tag is the Call-ID) whose call is gone or being
    // cancelled: the far end answered all the same. Acknowledged and ended with BYE, or it
    // would stay answered.
    const bool ourInvite = message.From().tag == callId;
    if (call == nullptr || (call->state == kStateTerminating && call->finalText.empty())) {
        if (!ourInvite || (call != nullptr && call->incoming)) {
            return;
        }
        SendMessage(BuildAck(message, endpoints, message.To().uri.user));
        const int cseq = static_cast<int>(std::min<long long>(
            static_cast<long long>(DecimalValue(message.CSeqNumber())) + 1, INT_MAX));
        const std::optional<SipMessage> bye =
            BuildBye(message, endpoints, message.To().uri.user, cseq);
        const std::optional<std::string> text = bye ? bye->Serialise() : std::nullopt;
        if (!text) {
            return;
        }
        if (call != nullptr && callId == currentCallId_) {
            call->finalText = response.datagram.text;
            pending_ = kBye;
            SendEnding(*call, *text);
        } else {
            agent_.SendToProxy(*text);
        }
        return;
    }
    if (call->incoming) {
        return;
    }
    SendMessage(BuildAck(message, endpoints, message.To().uri.user));
    // A 2xx connects the call also when no 100 came before it. The far end is
    // connected from here on: an answer without usable media ends with a BYE.
    if (IsCallSetUp(call->state)) {
        pending_ = kNone;
        call->state = kStateConnected;
        call->finalText = response.datagram.text;
        // The window hears as soon as the answer is known usable: starting the media takes
        // a while and changes nothing it shows.
        const std::optional<AnswerMedia> media = ReadAnswer(*call, message);
        if (media) {
            agent_.PostEvent(kCallConnected);
        }
        if (!media || !MoveMedia(*call, media->address, media->port, media->codec)) {
            if (CallRecord* still = Current();
                still != nullptr && still->callId == callId && still->state == kStateConnected) {
                HangUpCall(*still);
            }
        }
    }
}

std::vector<int> Calls::UnavailableCodecs() {
    return agent_.WithMedia([](CallMedia* media) {
        std::vector<int> unavailable;
        for (const Codec& codec : KnownCodecs()) {
            if (media != nullptr && !media->CanRun(codec.name)) {
                unavailable.push_back(codec.index);
            }
        }
        return unavailable;
    });
}

std::optional<std::string> Calls::AnswerInvite(const CallRecord& call,
                                               const std::string& inviteText) {
    std::optional<SipMessage> invite = SipMessage::Parse(inviteText);
    if (!invite ||
        !SetSdp(*invite, call.codecIndex, call.rtpPort, call.rtpAddress, call.unavailableCodecs)) {
        return std::nullopt;
    }
    return BuildInviteAnswer(agent_.Settings().endpoints, *invite, LocalTag(call.callId));
}

void Calls::OnInvite(const IncomingMessage& request) {
    const SipMessage& message = request.message;
    const std::string callId = message.CallIdNumber();
    Respond(message, kTrying, 100);
    if (inCall_ && callId != currentCallId_) {
        Respond(message, kBusyHere, 486);
        return;
    }
    CallRecord* call = Current();
    if (inCall_ && call != nullptr && call->state == kStateConnected) {
        AnswerReInvite(*call, request);
        return;
    }
    Respond(message, kRinging, 180);
    if (agent_.Calls().contains(callId)) {
        return;  // a retransmission of the ringing call's INVITE
    }
    const NameAddress from = message.From();
    const std::string requestUser = message.RequestUri().user;
    const std::string name = Unquoted(from.displayName);
    agent_.SetCaller({requestUser, name.empty() ? "Unknown Name" : name,
                      from.uri.user.empty() ? "Unknown Number" : from.uri.user, callId});
    const std::optional<SdpSummary> offer = ReadSdp(message);
    std::vector<int> unavailable = UnavailableCodecs();
    const std::optional<int> codec =
        offer ? ChooseCodec(offer->payloadTypes, agent_.Settings().codecIndex, unavailable)
              : std::nullopt;
    if (!codec) {
        Respond(message, kNotAcceptableHere, 488);
        return;
    }
    CallRecord created;
    created.callId = callId;
    created.number = requestUser;
    created.state = kStateCreated;
    created.latestInvite = request.datagram.text;
    created.codecIndex = *codec;
    created.unavailableCodecs = std::move(unavailable);
    created.incoming = true;
    currentCallId_ = callId;
    ChooseMediaAddress(created, agent_.NextRtpPort());
    agent_.Calls().insert_or_assign(callId, std::move(created));
    agent_.PostEvent(kIncomingCall);
    inCall_ = true;
}

void Calls::Answer() {
    const std::string callId = agent_.Caller().callId;
    const auto found = agent_.Calls().find(callId);
    if (callId.empty() || found == agent_.Calls().end() || found->second.state != kStateCreated) {
        return;
    }
    CallRecord& call = found->second;
    const std::optional<SipMessage> invite = SipMessage::Parse(call.latestInvite);
    const std::optional<SdpSummary> offer = invite ? ReadSdp(*invite) : std::nullopt;
    if (!offer) {
        return;
    }
    agent_.NextRtpPort();  // the call keeps the port chosen when its INVITE arrived
    const std::optional<std::string> answer = AnswerInvite(call, call.latestInvite);
    if (!answer) {
        return;
    }
    agent_.SendToProxy(*answer);
    if (!CodecByIndex(call.codecIndex)) {
        return;
    }
    call.state = kStateConnected;
    call.finalText = *answer;
    // Over UDP the 200 may be lost: it goes again until the caller's ACK comes.
    call.awaitingAck = true;
    ScheduleAnswerResend(call.callId, *answer, kFirstAnswerResendSeconds,
                         kFirstAnswerResendSeconds);
    // The media session listens on the local port chosen for the call, also when the SDP
    // offers the port the NAT maps it to.
    MoveMedia(call, offer->address, offer->port, call.codecIndex);
    agent_.PostEvent(kCallConnected);
}

void Calls::AnswerReInvite(CallRecord& call, const IncomingMessage& request) {
    // The far end moves or holds the media.
    const std::optional<SdpSummary> offer = ReadSdp(request.message);
    if (!offer) {
        return;  // an offer that cannot be read gets no answer
    }
    // The call's codec while the far end still offers it; otherwise the one the offer
    // allows.
    const std::vector<int>& types = offer->payloadTypes;
    const std::optional<Codec> current = CodecByIndex(call.codecIndex);
    if (!current || std::find(types.begin(), types.end(), current->payloadType) == types.end()) {
        const std::optional<int> chosen =
            ChooseCodec(types, agent_.Settings().codecIndex, call.unavailableCodecs);
        if (!chosen) {
            Respond(request.message, kNotAcceptableHere, 488);
            return;
        }
        call.codecIndex = *chosen;
    }
    const std::optional<std::string> answer = AnswerInvite(call, request.datagram.text);
    if (!answer) {
        return;
    }
    agent_.SendToProxy(*answer);
    if (agent_.Settings().vpnOn) {
        // The channel keeps sending to the local relay; the relay sends on to the new place.
        if (offer->address != kHoldAddress) {
            agent_.MediaDestination(call.localRtpPort, offer->address, offer->port);
        }
        return;
    }
    if (offer->address == kHoldAddress) {
        StopMedia(call);
        return;
    }
    MoveMedia(call, offer->address, offer->port, call.codecIndex);
}

void Calls::ScheduleAnswerResend(const std::string& callId, const std::string& text, int gap,
                                 int sinceAnswer) {
    auto timer = std::make_unique<StackEvent>();
    timer->kind = static_cast<int>(Timer::AnswerResend);
    timer->callId = callId;
    timer->text = text;
    timer->numbers = {gap, sinceAnswer, 0};
    agent_.Schedule(std::move(timer), gap);
}

void Calls::ResendAnswer(const StackEvent& timer) {
    CallRecord* call = timer.callId == currentCallId_ ? Current() : nullptr;
    if (call == nullptr || !call->awaitingAck || call->state != kStateConnected) {
        return;
    }
    const int sinceAnswer = timer.numbers[1];
    if (sinceAnswer >= kAckWaitSeconds) {
        // The caller never confirmed the answer: the call is not up on its side.
        call->awaitingAck = false;
        HangUpCall(*call);
        return;
    }
    agent_.SendToProxy(timer.text);
    const int gap = std::min(
        {timer.numbers[0] * 2, kLongestAnswerResendSeconds, kAckWaitSeconds - sinceAnswer});
    ScheduleAnswerResend(timer.callId, timer.text, gap, sinceAnswer + gap);
}

void Calls::OnAck(const IncomingMessage& request) {
    CallRecord* call = request.message.CallIdNumber() == currentCallId_ ? Current() : nullptr;
    if (call != nullptr && call->incoming) {
        call->awaitingAck = false;
    }
}

void Calls::Reject() {
    // Only an incoming call that still rings can be rejected; never our own INVITE.
    CallRecord* call = Current();
    const bool ringing = call != nullptr && call->incoming && call->state == kStateCreated;
    const std::optional<SipMessage> invite =
        ringing ? SipMessage::Parse(call->latestInvite) : std::nullopt;
    if (!invite) {
        return;
    }
    Respond(*invite, kBusyHere, 486);
    DeleteCurrent();
    agent_.ClearCaller();
    agent_.PostEvent(kCallEndedLocally);
}

void Calls::EndByFarEnd(CallRecord& call, int event) {
    StopMedia(call);
    DeleteCurrent();
    agent_.PostEvent(event);
    agent_.PostEvent(kRemoteHungUp);
}

void Calls::OnBye(const IncomingMessage& request) {
    Respond(request.message, kOk, kSelectorByeAnswer);
    const std::string callId = request.message.CallIdNumber();
    CallRecord* call = callId == currentCallId_ ? Current() : nullptr;
    if (call == nullptr) {
        return;
    }
    EndByFarEnd(*call, kCallEnded);
}

void Calls::OnCancel(const IncomingMessage& request) {
    const std::string callId = request.message.CallIdNumber();
    CallRecord* call = callId == currentCallId_ ? Current() : nullptr;
    if (call != nullptr && call->incoming && call->state == kStateConnected) {
        // The CANCEL crossed our answer: the INVITE is answered already, so the caller who
        // gave up is left by a BYE.
        Respond(request.message, kOk, kSelectorByeAnswer);
        HangUpCall(*call);
        agent_.PostEvent(kRemoteHungUp);
        return;
    }
    // The 487 ends the INVITE transaction, so it answers the INVITE when there is one.
    const std::optional<SipMessage> invite =
        call != nullptr && call->incoming ? SipMessage::Parse(call->latestInvite) : std::nullopt;
    Respond(invite ? *invite : request.message, kRequestTerminated, 487);
    Respond(request.message, kOk, kSelectorByeAnswer);
    if (call == nullptr) {
        return;
    }
    EndByFarEnd(*call, kRemoteCancelled);
}

}  // namespace dialer::sip
