/*
 * Builds the stack's three handlers for one agent; the registrations handler asks the calls
 * handler whether a call is in progress.
 */
#include "sip/StackHandlers.h"

#include "sip/Calls.h"
#include "sip/Notifications.h"
#include "sip/Registrations.h"

namespace dialer::sip {

SipHandlers StackHandlers(SipUserAgent& agent) {
    auto calls = std::make_unique<Calls>(agent);
    // Taken before the move; moving the unique_ptr leaves the Calls object at the same address, so
    // the pointer still names it.
    const Calls* callState = calls.get();
    return {std::make_unique<Registrations>(agent, [callState] { return callState->InCall(); }),
            std::move(calls), std::make_unique<Notifications>(agent)};
}

}  // namespace dialer::sip
