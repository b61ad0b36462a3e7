#include "app/StunNatProbe.h"

namespace dialer::app {

bool StunNatProbe::IsHostAddress(std::uint32_t address) const {
    return options_.isHostAddress ? options_.isHostAddress(address) : nat::BindsToAddress(address);
}

sip::NatProbeResult StunNatProbe::Run(const std::string& stunServer, int stunPort, int localPort,
                                      std::stop_token stop) {
    nat::NatTestOptions options = options_;
    options.stop = std::move(stop);
    const nat::NatTestOutcome outcome =
        nat::DetectNatType(stunServer, stunPort, localPort, options);
    sip::NatProbeResult result;
    result.ran = true;
    result.natType = outcome.natType;
    // A mapping exists only when Test I was answered.
    if (outcome.mappedPort != 0) {
        result.mappedAddress = outcome.mappedAddress;
        result.mappedPort = outcome.mappedPort;
        result.translated =
            outcome.result != nat::kNatOpenInternet && outcome.result != nat::kNatFirewall;
    }
    return result;
}

sip::NatProbeResult StunNatProbe::MapPort(const std::string& stunServer, int stunPort,
                                          int localPort) {
    sip::NatProbeResult result;
    result.ran = true;
    if (const std::optional<platform::UdpEndpoint> mapped =
            nat::QueryMappedPort(stunServer, stunPort, localPort, options_, query_)) {
        result.mappedAddress = mapped->AddressText();
        result.mappedPort = mapped->port;
        result.translated = !IsHostAddress(mapped->address);
    }
    return result;
}

}  // namespace dialer::app
