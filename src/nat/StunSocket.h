#pragma once

// The UDP sockets of the STUN client, bound on all interfaces to a source port, and the
// sending of its requests. The reasons of failures go to the diagnostics stream; they
// are never shown to the user.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>

#include "platform/UdpSocket.h"

namespace dialer::nat {

// A socket bound to `port` on all interfaces; nothing when it cannot be opened or bound.
std::optional<platform::UdpSocket> OpenStunSocket(int port, std::ostream& log);

// Sends one request; a failure is only written down: the answer that does not come
// counts as the loss it is.
void SendStunDatagram(platform::UdpSocket& socket, const platform::UdpEndpoint& to,
                      std::span<const std::uint8_t> datagram, std::ostream& log);

}  // namespace dialer::nat
