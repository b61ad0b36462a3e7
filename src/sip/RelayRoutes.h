#pragma once

// Where the datagrams of each local port really go in VPN mode: the local SIP port's to
// the proxy, the call's RTP and RTCP ports' to the media peer. The relay socket wraps a
// datagram of the dialer's own stack with the destination held for the port it came from.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "platform/UdpSocket.h"

namespace dialer::sip {

class RelayRoutes {
public:
    void Set(std::uint16_t localPort, const platform::UdpEndpoint& destination) {
        const std::lock_guard lock(mutex_);
        routes_[localPort] = destination;
    }
    void Remove(std::uint16_t localPort) {
        const std::lock_guard lock(mutex_);
        routes_.erase(localPort);
    }
    void Clear() {
        const std::lock_guard lock(mutex_);
        routes_.clear();
    }
    std::optional<platform::UdpEndpoint> Find(std::uint16_t localPort) const {
        const std::lock_guard lock(mutex_);
        const auto found = routes_.find(localPort);
        return found != routes_.end() ? std::optional(found->second) : std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint16_t, platform::UdpEndpoint> routes_;
};

}  // namespace dialer::sip
