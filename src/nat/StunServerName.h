#pragma once

// Where the NAT type test sends: the STUN server named as a host, optionally followed by
// ":" and a port.

#include <optional>
#include <string>

#include "platform/NameResolver.h"
#include "platform/UdpSocket.h"

namespace dialer::nat {

inline constexpr int kStunLowestPort = 1024;
inline constexpr int kStunHighestPort = 65534;

// The server's address and port. The port after ":" counts when it is a complete decimal
// number, else `defaultPort` does; either must lie in 1024..65534. A host that begins
// with a digit must be a dotted address; any other host is looked up, and a failed
// look-up gives 127.0.0.1. Nothing when the name is rejected (a port out of range, or a
// host that begins with a digit but is not a dotted address).
std::optional<platform::UdpEndpoint> ResolveStunServer(const std::string& name, int defaultPort,
                                                       platform::NameResolver& resolver);

}  // namespace dialer::nat
