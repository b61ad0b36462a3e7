#pragma once

// The headers of the service's UDP relay (VPN mode). A datagram towards the relay starts
// with its source (always 127.0.0.1 and the sending local port) and its real destination;
// a datagram from the relay starts with an address and the local port its payload is for.
// Two forms exist, chosen by the login answer's header type:
//   text (type 0): 40 characters up (address 15, port 5, address 15, port 5, each
//                  left-aligned and padded with spaces), 20 characters down (address 15,
//                  port 5);
//   bytes (others): 13 bytes up (1, address 4, port 2, address 4, port 2, big-endian),
//                  7 bytes down (1 byte, address 4, port 2).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/UdpSocket.h"

namespace dialer::nat {

enum class RelayHeader { Text, Bytes };

// The header form of a header type: 0 is text, any other value bytes.
inline RelayHeader RelayHeaderOfType(int type) {
    return type == 0 ? RelayHeader::Text : RelayHeader::Bytes;
}

inline constexpr std::size_t kTextHeaderUp = 40;
inline constexpr std::size_t kByteHeaderUp = 13;
inline constexpr std::size_t kTextHeaderDown = 20;
inline constexpr std::size_t kByteHeaderDown = 7;
// Datagrams from the relay shorter than this carry no usable payload and are dropped.
inline constexpr std::size_t kShortestFromRelay = 26;

std::size_t HeaderUpLength(RelayHeader form);

// Writes the header for a datagram from 127.0.0.1:`sourcePort` to `destination`, then
// `payload`, into `out`. The length written, or 0 when it does not fit.
std::size_t WrapForRelay(RelayHeader form, std::uint16_t sourcePort,
                         const platform::UdpEndpoint& destination,
                         std::span<const std::uint8_t> payload, std::span<std::uint8_t> out);

struct FromRelay {
    std::uint16_t localPort = 0;  // the local port the payload is for
    std::span<const std::uint8_t> payload;
};

// Reads a datagram of the relay: nothing when it is shorter than kShortestFromRelay or its
// port is not a port (text that is no decimal number, or 0).
std::optional<FromRelay> UnwrapFromRelay(RelayHeader form, std::span<const std::uint8_t> datagram);

}  // namespace dialer::nat
