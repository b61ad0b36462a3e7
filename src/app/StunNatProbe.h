#pragma once

// The NAT tests of the SIP stack made with the STUN client: the classic type test and the
// mapped-address look-up of one port, from a local RTP port towards the configured STUN
// server. The stack calls them only when STUN is switched on.

#include "nat/NatTypeTest.h"
#include "sip/NatTypeProbe.h"

namespace dialer::app {

class StunNatProbe final : public sip::NatTypeProbe {
public:
    explicit StunNatProbe(nat::NatTestOptions options = {}, nat::MappedPortQuery query = {})
        : options_(std::move(options)), query_(query) {}
    sip::NatProbeResult Run(const std::string& stunServer, int stunPort, int localPort,
                            std::stop_token stop) override;
    sip::NatProbeResult MapPort(const std::string& stunServer, int stunPort,
                                int localPort) override;

private:
    bool IsHostAddress(std::uint32_t address) const;

    nat::NatTestOptions options_;
    nat::MappedPortQuery query_;
};

}  // namespace dialer::app
