#pragma once

// The handlers of the working stack: registrations, calls and notifications.

#include "sip/SipHandlers.h"

namespace dialer::sip {

class SipUserAgent;

SipHandlers StackHandlers(SipUserAgent& agent);

}  // namespace dialer::sip
