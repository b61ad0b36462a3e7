#pragma once

// NOTIFY requests from the proxy: voice-mail status ("message-summary") and
// content-download notices for a registered number. Runs on the worker thread.

#include "sip/SipHandlers.h"

namespace dialer::sip {

class SipUserAgent;

class Notifications final : public NotifyHandler {
public:
    explicit Notifications(SipUserAgent& agent) : agent_(agent) {}
    void OnNotify(const IncomingMessage& request) override;

private:
    SipUserAgent& agent_;
};

}  // namespace dialer::sip
