#pragma once

// The NAT type test of the SIP stack made with the STUN client: the classic test from the
// local RTP port towards the configured STUN server. The stack calls it only when STUN is
// switched on.

#include "nat/NatTypeTest.h"
#include "sip/NatTypeProbe.h"

namespace dialer::app {

class StunNatProbe final : public sip::NatTypeProbe {
public:
    explicit StunNatProbe(nat::NatTestOptions options = {}) : options_(std::move(options)) {}
    sip::NatProbeResult Run(const std::string& stunServer, int stunPort, int localPort) override;

private:
    nat::NatTestOptions options_;
};

}  // namespace dialer::app
