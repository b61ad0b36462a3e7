#include "sip/Calls.h"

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

void Calls::AckFrom(const std::string& storedText, const SipMessage& fallback,
                    const std::string& user) {
    const Endpoints endpoints = agent_.Settings().endpoints;
    const std::optional<SipMessage> stored =
        storedText.empty() ? std::nullopt : SipMessage::Parse(storedText);
    SendMessage(BuildAck(stored ? *stored : fallback, endpoints, user));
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
    const NatProbeResult nat = agent_.RunNatTest(localPort);
    if (nat.ran && nat.natType != kNatTypeUnknown && !nat.mappedAddress.empty() &&
        nat.mappedPort > 0) {
        call.rtpAddress = nat.mappedAddress;
        call.rtpPort = nat.mappedPort;
    } else {
        call.rtpAddress = agent_.Settings().endpoints.localAddress;
        call.rtpPort = localPort;
    }
}

void Calls::PlaceCall(const StackEvent& command) {
    if (inCall_) {
        return;  // one call at a time: the window places none while one is up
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
    call.cseq = 1;
    call.state = kStateCreated;
    call.credentialUser = command.strings[0];
    call.password = command.strings[1];
    call.codecIndex = command.numbers[1];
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
    const auto [to, toPort] = agent_.MediaDestination(preparedRtpPort_, address, port);
    return agent_.WithMedia([&](CallMedia* media) {
        if (media == nullptr) {
            return false;
        }
        media->SetRelayMode(relayed);
        return media->StartMedia(to, toPort, codecName);
    });
}

void Calls::HangUpCall(CallRecord& call) {
    StopMedia(call);
    const Endpoints endpoints = agent_.Settings().endpoints;
    std::optional<SipMessage> request;
    if (call.state == kStateConnected) {
        if (const std::optional<SipMessage> final = SipMessage::Parse(call.finalText)) {
            const int cseq = DecimalValue(final->CSeqNumber()) + 1;
            // The kept 200 of an incoming call names the far end in From: the BYE goes
            // towards the caller, From and To swapped.
            const std::string target = call.incoming ? final->From().uri.user : call.number;
            request = BuildBye(*final, endpoints, target, cseq);
            if (request && call.incoming) {
                std::swap(request->Raw()->from, request->Raw()->to);
                agent_.ClearCaller();
            }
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
    agent_.SendToProxy(*text);
    call.state = kStateTerminating;
    resends_ = 0;
    ScheduleResend(call.callId, pending_, *text, kFirstResendSeconds);
    if (pending_ == kCancel) {
        auto repeat = std::make_unique<StackEvent>();
        repeat->kind = static_cast<int>(Timer::RepeatCancel);
        repeat->callId = call.callId;
        repeat->text = *text;
        agent_.Schedule(std::move(repeat), kRepeatCancelSeconds);
    }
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
        default:
            break;
    }
}

bool Calls::ApplyAnswer(CallRecord& call, const SipMessage& message) {
    const std::optional<SdpSummary> sdp = ReadSdp(message);
    if (!sdp) {
        StopMedia(call);
        agent_.PostEvent(kAnswerUnusable);
        return false;
    }
    if (call.mediaActive) {
        if (sdp->address == lastRemoteAddress_ && sdp->port == lastRemotePort_) {
            return true;  // the same media as before (a 2xx after a 183)
        }
        StopMedia(call);
    }
    const std::optional<Codec> codec =
        sdp->payloadTypes.empty() ? std::nullopt : CodecByPayloadType(sdp->payloadTypes.front());
    if (!codec) {
        HangUpCall(call);
        return false;
    }
    PrepareMedia(call.localRtpPort);
    call.mediaActive = true;
    lastRemoteAddress_ = sdp->address.substr(0, 99);
    lastRemotePort_ = sdp->port;
    StartMedia(sdp->address, sdp->port, codec->name);
    return true;
}

void Calls::OnResponse(int code, const IncomingMessage& response) {
    const SipMessage& message = response.message;
    const std::string callId = message.CallIdNumber();
    const auto found = agent_.Calls().find(callId);
    CallRecord* call = found == agent_.Calls().end() ? nullptr : &found->second;
    const std::string method = message.CSeqMethod();
    const std::string to = message.To().uri.user;

    if (code < 200) {
        if (call == nullptr || call->incoming) {
            return;
        }
        if (code == 100) {
            if (IsCallSetUp(call->state)) {
                call->state = kStateTrying;
            }
            if (pending_ == kInvite) {
                pending_ = kNone;
            }
        } else if (code == 180) {
            agent_.PostEvent(kRemoteRinging);
        } else if (code == 183 && call->state != kStateTerminating) {
            agent_.PostEvent(kEarlyMedia);
            ApplyAnswer(*call, message);
        }
        return;
    }
    if (code < 300) {
        if (method == "INVITE") {
            if (call == nullptr) {
                return;  // a 2xx of no call of ours
            }
            SendMessage(BuildAck(message, agent_.Settings().endpoints, to));
            // A 2xx connects the call also when no 100 came before it. The far end is
            // connected from here on: an answer without usable media ends with a BYE.
            if (IsCallSetUp(call->state)) {
                pending_ = kNone;
                call->state = kStateConnected;
                call->finalText = response.datagram.text;
                if (ApplyAnswer(*call, message)) {
                    agent_.PostEvent(kCallConnected);
                } else if (CallRecord* still = Current(); still != nullptr &&
                                                          still->callId == callId &&
                                                          still->state == kStateConnected) {
                    HangUpCall(*still);
                }
            }
        } else if ((method == "CANCEL" || method == "BYE") &&
                   (pending_ == kCancel || pending_ == kBye)) {
            pending_ = kNone;
        }
        return;
    }
    // Only a final answer to an INVITE is acknowledged; a BYE or CANCEL is not.
    const bool answersInvite = method == "INVITE";
    if (code == 407) {
        if (answersInvite) {
            AckFrom(call != nullptr ? call->firstInvite : std::string(), message, to);
        }
        if (call == nullptr || call->incoming || call->state == kStateConnected ||
            call->state == kStateTerminating) {
            return;
        }
        const std::optional<Challenge> challenge =
            message.FirstChallenge(ChallengeHeader::ProxyAuthenticate);
        if (!challenge) {
            return;
        }
        const std::optional<std::string> registered =
            agent_.WithRegistrations([](const CallMap& map) -> std::optional<std::string> {
                return map.empty() ? std::nullopt : std::optional(map.rbegin()->second.number);
            });
        const std::optional<std::string> invite = BuildInvite(
            agent_.Settings().endpoints, *call,
            InviteRequest{registered, call->credentialUser,
                          Credentials{call->credentialUser, call->password, *challenge}});
        if (!invite) {
            return;
        }
        agent_.SendToProxy(*invite);
        pending_ = kInvite;
        call->state = kStateCredentialsSent;
        ScheduleResend(callId, kInvite, *invite, kFirstResendSeconds);
        call->latestInvite = *invite;
        return;
    }
    if (code == 401) {
        if (answersInvite) {
            SendMessage(BuildAck(message, agent_.Settings().endpoints, to));
        }
        return;
    }
    // Any other final failure ends the call it belongs to.
    if (answersInvite) {
        AckFrom(call != nullptr && !call->incoming ? call->latestInvite : std::string(), message,
                to);
    }
    if (call != nullptr && callId == currentCallId_) {
        // A call that is being hung up (a BYE refused, a 486 crossing our CANCEL) was
        // already ended on screen: it ends quietly, without a failure to show.
        const bool hungUp = call->state == kStateTerminating;
        StopMedia(*call);
        DeleteCurrent();
        agent_.PostEvent(hungUp ? kCallEndedLocally : code);
    }
}

std::optional<std::string> Calls::AnswerInvite(const CallRecord& call,
                                               const std::string& inviteText) {
    std::optional<SipMessage> invite = SipMessage::Parse(inviteText);
    if (!invite || !SetSdp(*invite, negotiatedCodec_, call.rtpPort, call.rtpAddress)) {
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
        // A re-INVITE: the far end moves or holds the media.
        const std::optional<SdpSummary> offer = ReadSdp(message);
        if (!offer) {
            return;
        }
        const std::optional<std::string> answer = AnswerInvite(*call, request.datagram.text);
        if (!answer) {
            return;
        }
        agent_.SendToProxy(*answer);
        if (agent_.Settings().vpnOn) {
            return;
        }
        StopMedia(*call);
        const std::optional<Codec> codec = offer->payloadTypes.empty()
                                               ? std::nullopt
                                               : CodecByPayloadType(offer->payloadTypes.front());
        if (offer->address != kHoldAddress && codec) {
            PrepareMedia(call->localRtpPort);
            call->mediaActive = StartMedia(offer->address, offer->port, codec->name);
        }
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
    const std::optional<int> codec =
        offer ? ChooseCodec(offer->payloadTypes, agent_.Settings().codecIndex) : std::nullopt;
    if (!codec) {
        Respond(message, kNotAcceptableHere, 488);
        return;
    }
    negotiatedCodec_ = *codec;
    CallRecord created;
    created.callId = callId;
    created.number = requestUser;
    created.state = kStateCreated;
    created.latestInvite = request.datagram.text;
    created.codecIndex = *codec;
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
    // The media session listens on the local port chosen for the call, also when the SDP
    // offers the port the NAT maps it to.
    PrepareMedia(call.localRtpPort);
    const std::optional<Codec> codec = CodecByIndex(negotiatedCodec_);
    if (!codec) {
        return;
    }
    call.mediaActive = true;
    call.state = kStateConnected;
    call.finalText = *answer;
    StartMedia(offer->address, offer->port, codec->name);
    agent_.PostEvent(kCallConnected);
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
