#pragma once

// The testbed's STUN server (python3, testbed/stun_server.py) in a child process on
// 127.0.0.1 and 127.0.0.2 with ephemeral ports, emulating one NAT class; and a pair of
// free consecutive UDP ports for the client's two test sockets.

#include <cstdint>
#include <string>

#include "support/ChildProcess.h"

namespace dialer::test {

class StunTestServer {
public:
    // `mode` is one of the server's modes ("open", "full-cone", "restricted",
    // "port-restricted", "symmetric", "firewall", "blocked"); `loss` the share of
    // datagrams it drops, drawn from `seed`. Throws when the server does not start.
    explicit StunTestServer(const std::string& mode, double loss = 0.0, int seed = 1);

    std::uint16_t Port() const { return port_; }
    std::string Name() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

// A port P, free on all interfaces together with P + 1 when this was called.
std::uint16_t FreeUdpPortPair();

// The public address that the server maps clients to in the translating modes.
inline constexpr std::uint32_t kStunPublicAddress = 0x7F000003;

}  // namespace dialer::test
