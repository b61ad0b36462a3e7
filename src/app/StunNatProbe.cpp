#include "app/StunNatProbe.h"

#include <iostream>
#include <utility>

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

std::ostream& StunNatProbe::Log() const {
    return options_.diagnostics != nullptr ? *options_.diagnostics : std::cerr;
}

std::optional<StunNatProbe::Prepared> StunNatProbe::TakePrepared() {
    const std::lock_guard lock(mutex_);
    return std::exchange(prepared_, std::nullopt);
}

void StunNatProbe::PreparePort(const std::string& stunServer, int stunPort, int localPort) {
    TakePrepared();  // lets go of the port held before
    if (localPort == 0) {
        return;
    }
    const std::optional<platform::UdpEndpoint> server =
        nat::FindStunServer(stunServer, stunPort, options_);
    if (!server) {
        return;
    }
    std::optional<nat::MappedPortLookup> lookup =
        nat::MappedPortLookup::Open(*server, localPort, Log());
    if (!lookup) {
        return;  // the call asks again, and says why it could not
    }
    lookup->Send(Log());
    const std::lock_guard lock(mutex_);
    prepared_ = Prepared{stunServer, stunPort, std::move(*lookup)};
}

sip::NatProbeResult StunNatProbe::MapPort(const std::string& stunServer, int stunPort,
                                          int localPort) {
    sip::NatProbeResult result;
    result.ran = true;
    std::optional<platform::UdpEndpoint> mapped;
    std::optional<Prepared> prepared = TakePrepared();
    // A look-up asked too long ago is asked again from the start, the server's name
    // included.
    if (prepared && prepared->stunServer == stunServer && prepared->stunPort == stunPort &&
        prepared->lookup.SourcePort() == localPort && prepared->lookup.Fresh(query_)) {
        mapped = prepared->lookup.Await(query_, Log());
        prepared.reset();  // the call's media binds the port next
    } else {
        prepared.reset();  // a port held for another call is let go before this one is bound
        mapped = nat::QueryMappedPort(stunServer, stunPort, localPort, options_, query_);
    }
    if (mapped) {
        result.mappedAddress = mapped->AddressText();
        result.mappedPort = mapped->port;
        result.translated = !IsHostAddress(mapped->address);
    }
    return result;
}

}  // namespace dialer::app
