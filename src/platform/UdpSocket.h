#pragma once

// An IPv4 UDP socket owned for the life of the object. Failures are errno values (the
// callers map them to their own messages); nothing throws.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dialer::platform {

// An IPv4 address and port in host order.
struct UdpEndpoint {
    std::uint32_t address = 0;  // host order: 127.0.0.1 is 0x7F000001
    std::uint16_t port = 0;

    // "a.b.c.d" (a complete dotted quad) to an address, or nothing.
    static std::optional<std::uint32_t> ParseAddress(const std::string& dotted);
    static std::optional<UdpEndpoint> FromText(const std::string& dotted, std::uint16_t port);
    std::string AddressText() const;  // "a.b.c.d"
    std::string ToString() const;     // "a.b.c.d:port"
    sockaddr_in ToSockaddr() const;
    static UdpEndpoint FromSockaddr(const sockaddr_in& address);
    friend bool operator==(const UdpEndpoint&, const UdpEndpoint&) = default;
};

class UdpSocket {
public:
    // An unbound socket; errno in `error` when the system refuses one.
    static std::optional<UdpSocket> Open(int* error = nullptr);
    // Opens and binds; port 0 picks a free port.
    static std::optional<UdpSocket> Bind(const UdpEndpoint& local, int* error = nullptr);

    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket();

    // 0 or errno.
    int BindTo(const UdpEndpoint& local);
    // Fixes the peer, so that LocalEndpoint tells the address of the interface that routes
    // to it; no datagram is sent. 0 or errno.
    int Connect(const UdpEndpoint& peer);
    int SendTo(std::span<const std::uint8_t> datagram, const UdpEndpoint& to);

    struct Received {
        std::size_t size = 0;  // bytes copied into the buffer (a longer datagram is cut)
        UdpEndpoint from;
    };
    // A time-out that never ends: the wait lasts until a datagram or Shutdown.
    static constexpr std::chrono::milliseconds kNoTimeout{-1};
    // Waits up to `timeout` for one datagram (a zero-length one included). Nothing on
    // time-out, on an error, or once Shutdown was called.
    std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer,
                                        std::chrono::milliseconds timeout);

    // Waits up to `timeout` until one of `sockets` has a datagram (or a pending error) to
    // read, and gives the index of the first such socket. Nothing on time-out, or when the
    // wait itself fails: then `error` (when given) holds errno, else 0.
    static std::optional<std::size_t> WaitReadable(const std::vector<UdpSocket*>& sockets,
                                                   std::chrono::milliseconds timeout,
                                                   int* error = nullptr);

    // Wakes a thread blocked in ReceiveFrom; the socket stays open until destroyed.
    void Shutdown();

    std::optional<UdpEndpoint> LocalEndpoint() const;
    int Descriptor() const { return fd_; }

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    void Close();

    int fd_ = -1;
};

}  // namespace dialer::platform
