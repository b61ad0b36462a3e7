#pragma once

// Where the user agent's worker thread hands its work on: registrations, calls and
// notifications each have a handler. The user agent dispatches commands, received
// requests (by method number), responses (by status code, to the registration handler
// when the Call-ID names a registration) and fired timers (by kind).

#include <memory>

#include "sip/SipMessage.h"
#include "sip/StackEvent.h"

namespace dialer::sip {

// A received message with the datagram it came in.
struct IncomingMessage {
    const SipMessage& message;
    const StackEvent& datagram;
};

class RegistrationHandler {
public:
    virtual ~RegistrationHandler() = default;
    virtual void Register(const StackEvent& command) = 0;  // comma-separated numbers
    virtual void UnregisterAll() = 0;
    virtual void OnResponse(int code, const IncomingMessage& response) = 0;
    // Timer::RegisterResend, RegistrationRefresh, DeleteRegistration.
    virtual void OnTimer(const StackEvent& timer) = 0;
};

class CallHandler {
public:
    virtual ~CallHandler() = default;
    virtual void PlaceCall(const StackEvent& command) = 0;
    virtual void HangUp() = 0;
    virtual void Answer() = 0;
    virtual void Reject() = 0;
    virtual void OnInvite(const IncomingMessage& request) = 0;
    virtual void OnBye(const IncomingMessage& request) = 0;
    virtual void OnCancel(const IncomingMessage& request) = 0;
    virtual void OnAck(const IncomingMessage& request) = 0;
    // Responses (100 to 699) that belong to no registration.
    virtual void OnResponse(int code, const IncomingMessage& response) = 0;
    // Timer::Retransmission, NoAnswer, RepeatCancel, AnswerResend.
    virtual void OnTimer(const StackEvent& timer) = 0;
};

class NotifyHandler {
public:
    virtual ~NotifyHandler() = default;
    virtual void OnNotify(const IncomingMessage& request) = 0;
};

struct SipHandlers {
    std::unique_ptr<RegistrationHandler> registrations;
    std::unique_ptr<CallHandler> calls;
    std::unique_ptr<NotifyHandler> notifications;
};

}  // namespace dialer::sip
