/*
 * Thin wrappers over the POSIX socket calls for IPv4 datagrams: UdpEndpoint converts between
 * host-order values, dotted text and sockaddr_in, and UdpSocket owns one descriptor, closing it on
 * destruction or move-assignment. Failures come back as errno values or empty optionals. Shutdown
 * lets another thread end a ReceiveFrom wait while the descriptor stays open, and WaitReadable
 * watches several sockets with one poll.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace dialer::platform {

std::optional<std::uint32_t> UdpEndpoint::ParseAddress(const std::string& dotted) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) {
        return std::nullopt;
    }
    return ntohl(parsed.s_addr);
}

std::optional<UdpEndpoint> UdpEndpoint::FromText(const std::string& dotted, std::uint16_t port) {
    const std::optional<std::uint32_t> address = ParseAddress(dotted);
    if (!address) {
        return std::nullopt;
    }
    return UdpEndpoint{*address, port};
}

std::string UdpEndpoint::AddressText() const {
    // Highest byte first: 0xC0A80001 prints as 192.168.0.1.
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string UdpEndpoint::ToString() const {
    return AddressText() + ":" + std::to_string(port);
}

sockaddr_in UdpEndpoint::ToSockaddr() const {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

UdpEndpoint UdpEndpoint::FromSockaddr(const sockaddr_in& from) {
    return UdpEndpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
}

std::optional<UdpSocket> UdpSocket::Open(int* error) {
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return std::nullopt;
    }
    return UdpSocket(fd);
}

std::optional<UdpSocket> UdpSocket::Bind(const UdpEndpoint& local, int* error) {
    std::optional<UdpSocket> socket = Open(error);
    if (!socket) {
        return std::nullopt;
    }
    // On a failed bind the returned nullopt destroys the socket, which closes the descriptor.
    if (const int result = socket->BindTo(local); result != 0) {
        if (error != nullptr) {
            *error = result;
        }
        return std::nullopt;
    }
    return socket;
}

// The source is left at -1 so its destructor closes nothing.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UdpSocket::~UdpSocket() {
    Close();
}

void UdpSocket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int UdpSocket::BindTo(const UdpEndpoint& local) {
    const sockaddr_in address = local.ToSockaddr();
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return errno;
    }
    return 0;
}

int UdpSocket::Connect(const UdpEndpoint& peer) {
    const sockaddr_in address = peer.ToSockaddr();
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return errno;
    }
    return 0;
}

int UdpSocket::SendTo(std::span<const std::uint8_t> datagram, const UdpEndpoint& to) {
    const sockaddr_in address = to.ToSockaddr();
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL keeps a send on a broken socket from raising SIGPIPE; a send interrupted by
        // a signal is repeated.
        sent = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
}

std::optional<UdpSocket::Received> UdpSocket::ReceiveFrom(std::span<std::uint8_t> buffer,
                                                          std::chrono::milliseconds timeout) {
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    // POLLERR counts as readable so that the recvfrom below consumes a pending socket error
    // instead of leaving poll to report it again.
    if (ready <= 0 || (waiting.revents & (POLLIN | POLLERR)) == 0) {
        return std::nullopt;
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_DONTWAIT keeps the call from blocking should the datagram that poll reported no longer
    // be there.
    const ssize_t size = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (size < 0) {
        return std::nullopt;  // shut down, or an ICMP error from an earlier send (now cleared)
    }
    // The code tells the two apart by the address: a zero-length datagram still fills in its
    // sender.
    if (size == 0 && fromLength == 0) {
        return std::nullopt;  // the wake-up of Shutdown, not a datagram
    }
    return Received{static_cast<std::size_t>(size), UdpEndpoint::FromSockaddr(from)};
}

std::optional<std::size_t> UdpSocket::WaitReadable(const std::vector<UdpSocket*>& sockets,
                                                   std::chrono::milliseconds timeout, int* error) {
    if (error != nullptr) {
        *error = 0;
    }
    std::vector<pollfd> waiting;
    waiting.reserve(sockets.size());
    for (const UdpSocket* socket : sockets) {
        waiting.push_back(pollfd{socket->fd_, POLLIN, 0});
    }
    // Clamped into poll's int range: a negative timeout, kNoTimeout included, becomes 0 and only
    // checks the sockets; larger values are capped at INT32_MAX milliseconds.
    const int milliseconds = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
        0, std::min<std::chrono::milliseconds::rep>(timeout.count(), INT32_MAX)));
    int ready = 0;
    do {
        ready = ::poll(waiting.data(), waiting.size(), milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return std::nullopt;
    }
    // Sockets are scanned in list order, so with sockets 0 and 2 both readable the result is 0; an
    // invalid descriptor met first fails the whole call with EBADF.
    for (std::size_t index = 0; index < waiting.size(); ++index) {
        if ((waiting[index].revents & POLLNVAL) != 0) {
            if (error != nullptr) {
                *error = EBADF;
            }
            return std::nullopt;
        }
        if ((waiting[index].revents & (POLLIN | POLLERR)) != 0) {
            return index;
        }
    }
    // Reached on time-out, or when poll woke only for events other than input, error or an invalid
    // descriptor.
    return std::nullopt;
}

void UdpSocket::Shutdown() {
    // shutdown, unlike close, keeps the descriptor number in use, so a thread still polling it
    // cannot find it reused by another file.
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
}

std::optional<UdpEndpoint> UdpSocket::LocalEndpoint() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Gives the port the kernel chose for a bind to port 0, and after Connect the address of the
    // routing interface.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return std::nullopt;
    }
    return UdpEndpoint::FromSockaddr(local);
}

}  // namespace dialer::platform
