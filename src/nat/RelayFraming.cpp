/*
 * Builds and reads the relay headers in both forms. WrapForRelay writes the up header straight
 * into the caller's buffer and appends the payload; UnwrapFromRelay checks the down header and
 * returns the local port with a view of the payload inside the datagram. Each put helper returns
 * the position just past what it wrote, so the header is made by chaining them.
 */
#include "nat/RelayFraming.h"

#include <algorithm>
#include <string>

namespace dialer::nat {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::size_t kAddressWidth = 15;
constexpr std::size_t kPortWidth = 5;

// `text` left-aligned in a field of `width` characters padded with spaces.
std::uint8_t* PutField(std::uint8_t* at, const std::string& text, std::size_t width) {
    // Filling first and copying after leaves a shorter text padded with spaces; a longer one would
    // be cut at `width`.
    std::fill_n(at, width, static_cast<std::uint8_t>(' '));
    std::copy_n(text.begin(), std::min(text.size(), width), at);
    return at + width;
}

std::uint8_t* PutAddress(std::uint8_t* at, std::uint32_t address) {
    // Most significant byte first: 0x7F000001 becomes 7F 00 00 01.
    for (int shift = 24; shift >= 0; shift -= 8) {
        *at++ = static_cast<std::uint8_t>(address >> shift);
    }
    return at;
}

std::uint8_t* PutPort(std::uint8_t* at, std::uint16_t port) {
    *at++ = static_cast<std::uint8_t>(port >> 8);
    *at++ = static_cast<std::uint8_t>(port);
    return at;
}

// A decimal port field padded with spaces (or zero bytes) after its digits.
std::optional<std::uint16_t> ReadTextPort(std::span<const std::uint8_t> field) {
    std::uint32_t value = 0;
    std::size_t at = 0;
    // The field has 5 characters, so the value stays at most 99999 and cannot overflow.
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
        value = value * 10 + (field[at] - '0');
    }
    const std::size_t digits = at;
    // Only spaces or zero bytes may follow the digits: "8080 " gives 8080, while " 8080" has no
    // leading digit and is rejected below.
    for (; at < field.size(); ++at) {
        if (field[at] != ' ' && field[at] != '\0') {
            return std::nullopt;
        }
    }
    // Rejects an empty field, a port of 0 and numbers such as 70000.
    if (digits == 0 || value == 0 || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::size_t HeaderUpLength(RelayHeader form) {
    return form == RelayHeader::Text ? kTextHeaderUp : kByteHeaderUp;
}

std::size_t WrapForRelay(RelayHeader form, std::uint16_t sourcePort,
                         const platform::UdpEndpoint& destination,
                         std::span<const std::uint8_t> payload, std::span<std::uint8_t> out) {
    const std::size_t header = HeaderUpLength(form);
    // Written as a subtraction so that header plus payload size cannot overflow.
    if (out.size() < header || out.size() - header < payload.size()) {
        return 0;
    }
    std::uint8_t* at = out.data();
    if (form == RelayHeader::Text) {
        const platform::UdpEndpoint source{kLoopback, sourcePort};
        at = PutField(at, source.AddressText(), kAddressWidth);
        at = PutField(at, std::to_string(sourcePort), kPortWidth);
        at = PutField(at, destination.AddressText(), kAddressWidth);
        at = PutField(at, std::to_string(destination.port), kPortWidth);
    } else {
        *at++ = 1;
        at = PutAddress(at, kLoopback);
        at = PutPort(at, sourcePort);
        at = PutAddress(at, destination.address);
        at = PutPort(at, destination.port);
    }
    std::copy(payload.begin(), payload.end(), at);
    return header + payload.size();
}

std::optional<FromRelay> UnwrapFromRelay(RelayHeader form, std::span<const std::uint8_t> datagram) {
    // 26 exceeds both down headers (20 and 7), so the payload subspans below always stay inside
    // the datagram.
    if (datagram.size() < kShortestFromRelay) {
        return std::nullopt;
    }
    FromRelay result;
    if (form == RelayHeader::Text) {
        const std::optional<std::uint16_t> port =
            ReadTextPort(datagram.subspan(kAddressWidth, kPortWidth));
        if (!port) {
            return std::nullopt;
        }
        result.localPort = *port;
        result.payload = datagram.subspan(kTextHeaderDown);
    } else {
        // Bytes 5 and 6, big-endian, after the type byte and the 4-byte address: 1F 90 gives 8080.
        result.localPort = static_cast<std::uint16_t>(datagram[5] << 8 | datagram[6]);
        if (result.localPort == 0) {
            return std::nullopt;
        }
        result.payload = datagram.subspan(kByteHeaderDown);
    }
    return result;
}

}  // namespace dialer::nat
