#include "sip/Registrations.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "sip/SipUserAgent.h"

namespace dialer::sip {

Registrations::Registrations(SipUserAgent& agent, std::function<bool()> callInProgress)
    : agent_(agent), callInProgress_(std::move(callInProgress)) {}

void Registrations::Send(const std::string& callId, const IncomingMessage* challenge) {
    std::optional<Challenge> received;
    if (challenge != nullptr) {
        received = challenge->message.FirstChallenge(ChallengeHeader::WwwAuthenticate);
        if (!received) {
            return;  // nothing to answer: the resend timer tries again without credentials
        }
    }
    // The CSeq goes up for every REGISTER on the Call-ID, sent or not: a registrar refuses
    // one that is not above the last it saw.
    const std::optional<CallRecord> record =
        agent_.WithRegistrations([&](CallMap& map) -> std::optional<CallRecord> {
            const auto found = map.find(callId);
            if (found == map.end()) {
                return std::nullopt;
            }
            if (found->second.cseq < INT_MAX) {
                ++found->second.cseq;
            }
            found->second.credentialsSent = received.has_value();
            return found->second;
        });
    if (!record) {
        return;
    }
    const StackSettings settings = agent_.Settings();
    RegisterRequest request{record->number, record->requestedExpiry, record->callId,
                            record->cseq,   settings.natType,        std::nullopt};
    if (received) {
        request.credentials = Credentials{record->credentialUser, record->password, *received};
    }
    // A REGISTER that cannot be built is not sent; the resend timer tries again.
    if (const std::optional<std::string> text = BuildRegister(settings.endpoints, request)) {
        agent_.SendToProxy(*text);
    }
}

void Registrations::Schedule(int kind, const std::string& callId, int delaySeconds) {
    auto timer = std::make_unique<StackEvent>();
    timer->kind = kind;
    timer->callId = callId;
    agent_.Schedule(std::move(timer), delaySeconds);
}

void Registrations::Unregister(const std::string& callId, int timerKind, int delaySeconds) {
    const std::optional<CallRecord> record =
        agent_.WithRegistrations([&callId](CallMap& map) -> std::optional<CallRecord> {
            const auto found = map.find(callId);
            if (found == map.end()) {
                return std::nullopt;
            }
            found->second.requestedExpiry = 0;
            // Awaiting the answer again: the resend timer repeats the un-registration
            // until the proxy has answered it.
            found->second.state = kRegistrationSent;
            return found->second;
        });
    if (record) {
        Send(callId, nullptr);
        Schedule(timerKind, callId, delaySeconds);
    }
}

std::vector<std::string> Registrations::RegistrationIds() {
    return agent_.WithRegistrations([](const CallMap& map) {
        std::vector<std::string> ids;
        for (const auto& [callId, record] : map) {
            ids.push_back(callId);
        }
        return ids;
    });
}

void Registrations::Register(const StackEvent& command) {
    const std::vector<std::string> existing = RegistrationIds();
    for (const std::string& callId : existing) {
        Unregister(callId, static_cast<int>(Timer::DeleteRegistration), kDeleteSeconds);
    }
    const std::string& list = command.text;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        std::string user = list.substr(start, comma - start);
        start = comma + 1;
        if (user.empty()) {
            continue;  // an empty list only un-registers
        }
        CallRecord record;
        record.callId = agent_.NextRegistrationCallId();
        record.number = std::move(user);
        record.credentialUser = command.strings[0];
        record.password = command.strings[1];
        record.cseq = 0;  // the first REGISTER carries 1
        record.state = kRegistrationSent;
        record.requestedExpiry = kRequestedExpiry;
        record.resendSeconds = kResendSeconds;
        agent_.WithRegistrations(
            [&record](CallMap& map) { map.insert_or_assign(record.callId, record); });
        Send(record.callId, nullptr);
        Schedule(static_cast<int>(Timer::RegisterResend), record.callId, kResendSeconds);
    }
}

void Registrations::UnregisterAll() {
    const std::vector<std::string> existing = RegistrationIds();
    for (const std::string& callId : existing) {
        Unregister(callId, static_cast<int>(Timer::RegisterResend), kUnregisterResendSeconds);
    }
}

void Registrations::OnResponse(int code, const IncomingMessage& response) {
    const std::string callId = response.message.CallIdNumber();
    const int cseq = DecimalValue(response.message.CSeqNumber());
    const std::optional<CallRecord> record =
        agent_.WithRegistrations([&callId](const CallMap& map) -> std::optional<CallRecord> {
            const auto found = map.find(callId);
            return found == map.end() ? std::nullopt : std::optional(found->second);
        });
    // Only the answer to the REGISTER last sent counts: a late answer to an earlier one
    // (a resend, or the request a challenge was answered for) says nothing new. Answers
    // to REGISTER are never acknowledged.
    if (!record || code < 200 || cseq != record->cseq) {
        return;
    }
    if (code <= 299) {
        agent_.WithRegistrations([&callId](CallMap& map) {
            const auto found = map.find(callId);
            if (found != map.end()) {
                found->second.state = kRegistered;
                found->second.resendSeconds = kResendSeconds;
                found->second.refusalReported = false;
            }
        });
        if (record->requestedExpiry > 0) {
            // A registrar that names no expiry grants the one asked for.
            const int granted = response.message.GrantedExpiry().value_or(0);
            const int expiry = granted > 0 ? granted : record->requestedExpiry;
            Schedule(static_cast<int>(Timer::RegistrationRefresh), callId,
                     std::max(expiry * 9 / 10, kShortestRefreshSeconds));
        }
        return;
    }
    if (code == 401) {
        const std::optional<Challenge> challenge =
            response.message.FirstChallenge(ChallengeHeader::WwwAuthenticate);
        // A challenge to the credentials just sent refuses them, unless it only renews an
        // out-of-date nonce.
        if (!record->credentialsSent || (challenge && challenge->stale)) {
            Send(callId, &response);
            return;
        }
    }
    if (code >= 300) {
        Refused(callId, code);
    }
}

void Registrations::Refused(const std::string& callId, int code) {
    const bool report = agent_.WithRegistrations([&callId](CallMap& map) {
        const auto found = map.find(callId);
        if (found == map.end()) {
            return false;
        }
        CallRecord& record = found->second;
        // The resend already scheduled comes as before; the ones after it later and later.
        record.resendSeconds = std::min(record.resendSeconds * 2, kLongestResendSeconds);
        return !std::exchange(record.refusalReported, true);
    });
    // A refused registration is the window's to report, once, but not while a call is set
    // up or up: the window would take the code for the call's and end it.
    if (report && code != 407 && !callInProgress_()) {
        agent_.PostEvent(code);
    }
}

void Registrations::OnTimer(const StackEvent& timer) {
    const std::string& callId = timer.callId;
    switch (static_cast<Timer>(timer.kind)) {
        case Timer::RegisterResend: {
            const std::optional<CallRecord> record = agent_.WithRegistrations(
                [&callId](const CallMap& map) -> std::optional<CallRecord> {
                    const auto found = map.find(callId);
                    return found == map.end() ? std::nullopt : std::optional(found->second);
                });
            // Resent with the expiry the record asks for: a record being un-registered
            // asks for 0 and is not registered again by the resend.
            if (record && record->state == kRegistrationSent) {
                Send(callId, nullptr);
                Schedule(static_cast<int>(Timer::RegisterResend), callId,
                         std::max(record->resendSeconds, kResendSeconds));
            }
            break;
        }
        case Timer::RegistrationRefresh: {
            const std::optional<CallRecord> record =
                agent_.WithRegistrations([&callId](CallMap& map) -> std::optional<CallRecord> {
                    const auto found = map.find(callId);
                    // An un-registered record is not refreshed.
                    if (found == map.end() || found->second.requestedExpiry == 0) {
                        return std::nullopt;
                    }
                    found->second.state = kRegistrationSent;
                    return found->second;
                });
            if (record) {
                Send(callId, nullptr);
                Schedule(static_cast<int>(Timer::RegisterResend), callId, kResendSeconds);
            }
            break;
        }
        case Timer::DeleteRegistration:
            // The record that was un-registered, by its Call-ID: a registration made since
            // for the same account must survive.
            agent_.WithRegistrations([&callId](CallMap& map) { map.erase(callId); });
            break;
        default:
            break;
    }
}

}  // namespace dialer::sip
