#pragma once

// The NAT tests of the SIP stack made with the STUN client: the classic type test and the
// mapped-address look-up of one port, from a local RTP port towards the configured STUN
// server. The stack calls them only when STUN is switched on, from its worker thread (the
// look-ups) and its NAT test thread (the full test); the port held for the next look-up
// is kept under a lock, since stacks may share one probe.

#include <mutex>
#include <optional>
#include <string>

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
    void PreparePort(const std::string& stunServer, int stunPort, int localPort) override;

private:
    bool IsHostAddress(std::uint32_t address) const;

    // A look-up sent ahead of the call, with the server name it was asked of.
    struct Prepared {
        std::string stunServer;
        int stunPort = 0;
        nat::MappedPortLookup lookup;
    };

    std::ostream& Log() const;
    std::optional<Prepared> TakePrepared();

    nat::NatTestOptions options_;
    nat::MappedPortQuery query_;
    std::mutex mutex_;
    std::optional<Prepared> prepared_;  // under mutex_
};

}  // namespace dialer::app
