/*
 * Opens and binds the client's UDP sockets and sends its datagrams, turning each failure's error
 * number into a line on the diagnostics stream. Only opening reports failure to the caller, and it
 * does so as an empty result.
 */
#include "nat/StunSocket.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace dialer::nat {

using platform::UdpEndpoint;
using platform::UdpSocket;

std::optional<UdpSocket> OpenStunSocket(int port, std::ostream& log) {
    int error = 0;
    std::optional<UdpSocket> socket = UdpSocket::Open(&error);
    if (!socket) {
        log << "Could not create a UDP socket: " << std::strerror(error) << "\n";
        return std::nullopt;
    }
    // A port outside 0..65535 cannot fit the 16-bit endpoint, so it is refused before binding and
    // logged as a bind failure.
    if (port < 0 || port > 0xFFFF) {
        log << "Could not bind socket\n";
        return std::nullopt;
    }
    // Address 0 stands for all interfaces.
    error = socket->BindTo(UdpEndpoint{0, static_cast<std::uint16_t>(port)});
    if (error == 0) {
        return socket;
    }
    if (error == EADDRINUSE) {
        log << "Port " << port << " for receiving UDP is in use\n";
    } else if (error == EADDRNOTAVAIL) {
        log << "Cannot assign requested address\n";
    } else {
        log << "Could not bind socket\n";
    }
    return std::nullopt;
}

void SendStunDatagram(UdpSocket& socket, const UdpEndpoint& to,
                      std::span<const std::uint8_t> datagram, std::ostream& log) {
    const int error = socket.SendTo(datagram, to);
    // Refused, reset and unreachable errors share one message; the sender goes on in every case,
    // since nothing is returned to it.
    switch (error) {
        case 0:
            return;
        case ENOTSOCK:
            log << "Error fd not a socket\n";
            return;
        case ECONNREFUSED:
        case ECONNRESET:
        case EHOSTUNREACH:
        case ENETUNREACH:
            log << "Error connection reset - host not reachable\n";
            return;
        case EAFNOSUPPORT:
            log << "err EAFNOSUPPORT in send\n";
            return;
        default:
            log << "no data sent in send: " << std::strerror(error) << "\n";
            return;
    }
}

}  // namespace dialer::nat
