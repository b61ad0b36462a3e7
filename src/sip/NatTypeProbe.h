#pragma once

// The NAT tests as the SIP stack makes them, from a local RTP port towards the STUN
// server: the full type test (at configuration, off the window's thread) and the quick
// look-up of the mapped address of one port (at every call set-up, on the worker, asked
// ahead of time when the worker is idle). The test and the look-up block the calling
// thread.

#include <stop_token>
#include <string>

namespace dialer::sip {

// The NAT type registrations report while no test has classified the translation.
inline constexpr int kNatTypeUnknown = 5;

struct NatProbeResult {
    bool ran = false;               // a test was made
    int natType = kNatTypeUnknown;  // 0..5, as registrations report it
    std::string mappedAddress;      // dotted; empty without a mapping
    int mappedPort = 0;
    bool translated = false;  // with a mapping: its address is none of this host's own
};

class NatTypeProbe {
public:
    virtual ~NatTypeProbe() = default;
    // The full type test; it ends early, without a classification, once `stop` is
    // requested.
    virtual NatProbeResult Run(const std::string& stunServer, int stunPort, int localPort,
                               std::stop_token stop) = 0;
    // The mapped address and port of `localPort` alone, from one Binding Request (resent
    // on loss); no type is classified (natType stays unknown). No mapping when no answer
    // came.
    virtual NatProbeResult MapPort(const std::string& stunServer, int stunPort, int localPort) = 0;
    // Holds `localPort`, the next call's, and sends its look-up without waiting for the
    // answer, so that MapPort of that port finds it waiting; a port held before is let go.
    // Port 0 only lets go. Waits for no answer; only the look-up of a server name may
    // block.
    virtual void PreparePort(const std::string& stunServer, int stunPort, int localPort) = 0;
};

}  // namespace dialer::sip
