#include "sip/Registrations.h"

#include <optional>
#include <utility>
#include <vector>

#include "sip/SipUserAgent.h"

namespace dialer::sip {

Registrations::Registrations(SipUserAgent& agent, std::function<bool()> callInProgress)
    : agent_(agent), callInProgress_(std::move(callInProgress)) {}

void Registrations::Send(const CallRecord& record, int cseq, const IncomingMessage* challenge) {
    const StackSettings settings = agent_.Settings();
    RegisterRequest request{record.number, record.requestedExpiry, record.callId,
                            cseq,          settings.natType,       std::nullopt};
    if (challenge != nullptr) {
        const std::optional<Challenge> received =
            challenge->message.FirstChallenge(ChallengeHeader::WwwAuthenticate);
        if (!received) {
            return;  // nothing to answer: the resend timer tries again without credentials
        }
        request.credentials = Credentials{record.credentialUser, record.password, *received};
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
        Send(*record, record->cseq, nullptr);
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
        record.cseq = 1;
        record.state = kRegistrationSent;
        record.requestedExpiry = kRequestedExpiry;
        Send(record, 1, nullptr);
        Schedule(static_cast<int>(Timer::RegisterResend), record.callId, kResendSeconds);
        agent_.WithRegistrations(
            [&record](CallMap& map) { map.insert_or_assign(record.callId, record); });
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
    if (code >= 200 && code <= 299) {
        const std::optional<int> expiry =
            agent_.WithRegistrations([&callId](CallMap& map) -> std::optional<int> {
                const auto found = map.find(callId);
                if (found == map.end()) {
                    return std::nullopt;
                }
                found->second.state = kRegistered;
                return found->second.requestedExpiry;
            });
        if (expiry && *expiry > 0) {
            const int granted = response.message.GrantedExpiry();
            Schedule(static_cast<int>(Timer::RegistrationRefresh), callId, granted * 9 / 10);
        }
        return;
    }
    if (code < 300) {
        return;  // provisional
    }
    // No ACK: only a final answer to an INVITE is acknowledged.
    if (code == 401) {
        const std::optional<CallRecord> record =
            agent_.WithRegistrations([&callId](const CallMap& map) -> std::optional<CallRecord> {
                const auto found = map.find(callId);
                return found == map.end() ? std::nullopt : std::optional(found->second);
            });
        if (record) {
            Send(*record, record->cseq + 1, &response);
        }
        return;
    }
    // A refused registration is the window's to report, but not while a call is set up or
    // up: the window would take the code for the call's and end it.
    if (code != 407 && !callInProgress_()) {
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
                Send(*record, record->cseq, nullptr);
                Schedule(static_cast<int>(Timer::RegisterResend), callId, kResendSeconds);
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
                Send(*record, record->cseq, nullptr);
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
