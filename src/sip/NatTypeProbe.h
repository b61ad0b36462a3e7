#pragma once

// The NAT type test as the SIP stack runs it: at configuration and at every call set-up,
// from the local RTP port towards the STUN server. It blocks the calling thread.

#include <string>

namespace dialer::sip {

// The NAT type registrations report while no test has classified the translation.
inline constexpr int kNatTypeUnknown = 5;

struct NatProbeResult {
    bool ran = false;               // a test was made
    int natType = kNatTypeUnknown;  // 0..5, as registrations report it
    std::string mappedAddress;      // dotted; empty without a mapping
    int mappedPort = 0;
};

class NatTypeProbe {
public:
    virtual ~NatTypeProbe() = default;
    virtual NatProbeResult Run(const std::string& stunServer, int stunPort, int localPort) = 0;
};

}  // namespace dialer::sip
