/*
 * Turns a STUN server name of the form host[:port] into an IPv4 endpoint. The port comes from the
 * text after the first colon, or from the default, and is range-checked first. The host is then
 * read as a dotted address or looked up through the given resolver.
 */
#include "nat/StunServerName.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace dialer::nat {
namespace {

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A complete decimal number, saturated above the port range; nothing otherwise.
std::optional<long> DecimalPort(std::string_view text) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) {
        return std::nullopt;
    }
    long value = 0;
    for (const char digit : text) {
        // Capped at 100000 so that a long run of digits cannot overflow and still fails the range
        // check: "99999999" gives 100000.
        value = std::min(value * 10 + (digit - '0'), 100000L);
    }
    return value;
}

}  // namespace

std::optional<platform::UdpEndpoint> ResolveStunServer(const std::string& name, int defaultPort,
                                                       platform::NameResolver& resolver) {
    const std::size_t colon = name.find(':');
    const std::string host = name.substr(0, colon);
    long port = defaultPort;
    if (colon != std::string::npos) {
        // Anything but digits after the colon, or nothing at all, falls back to the default:
        // "host:abc" and "host:" both use defaultPort.
        port = DecimalPort(std::string_view(name).substr(colon + 1)).value_or(defaultPort);
    }
    if (port < kStunLowestPort || port > kStunHighestPort) {
        return std::nullopt;
    }

    std::optional<std::uint32_t> address;
    if (!host.empty() && IsDigit(host.front())) {
        address = platform::UdpEndpoint::ParseAddress(host);
        if (!address) {
            return std::nullopt;
        }
    } else {
        const std::optional<std::string> found = resolver.ResolveIpv4(host);
        address = found ? platform::UdpEndpoint::ParseAddress(*found) : std::nullopt;
        address = address.value_or(0x7F000001);
    }
    return platform::UdpEndpoint{*address, static_cast<std::uint16_t>(port)};
}

}  // namespace dialer::nat
