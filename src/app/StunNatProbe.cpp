#include "app/StunNatProbe.h"

namespace dialer::app {

sip::NatProbeResult StunNatProbe::Run(const std::string& stunServer, int stunPort, int localPort) {
    const nat::NatTestOutcome outcome =
        nat::DetectNatType(stunServer, stunPort, localPort, options_);
    sip::NatProbeResult result;
    result.ran = true;
    result.natType = outcome.natType;
    // A mapping exists only when Test I was answered.
    if (outcome.mappedPort != 0) {
        result.mappedAddress = outcome.mappedAddress;
        result.mappedPort = outcome.mappedPort;
    }
    return result;
}

}  // namespace dialer::app
