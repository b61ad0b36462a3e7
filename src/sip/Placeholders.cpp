#include "sip/Placeholders.h"

#include "sip/SipUserAgent.h"

namespace dialer::sip {

void CallsNotBuilt::PlaceCall(const StackEvent& /*command*/) {
    agent_.PostEvent(kCallEndedLocally);  // nothing was sent: the window goes back online
}

SipHandlers PlaceholderHandlers(SipUserAgent& agent) {
    return {std::make_unique<RegistrationsNotBuilt>(), std::make_unique<CallsNotBuilt>(agent),
            std::make_unique<NotificationsNotBuilt>()};
}

}  // namespace dialer::sip
