#pragma once

// Host name look-up behind an interface, so that tests never ask real DNS.

#include <optional>
#include <string>

namespace dialer::platform {

class NameResolver {
public:
    virtual ~NameResolver() = default;
    // The first IPv4 address of the host as dotted text, or nothing when it has none.
    virtual std::optional<std::string> ResolveIpv4(const std::string& host) = 0;
};

// The system resolver (getaddrinfo, IPv4 only).
class SystemNameResolver final : public NameResolver {
public:
    std::optional<std::string> ResolveIpv4(const std::string& host) override;
};

}  // namespace dialer::platform
