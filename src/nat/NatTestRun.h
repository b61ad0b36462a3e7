#pragma once

// The classic NAT type test of RFC 3489 as a state machine without input or output: it
// takes the datagrams that arrive on the two test sockets during a pass, says which
// Binding Requests to send when the pass's wait runs out, and classifies the translation
// once the passes are over. DetectNatType drives it with
// real sockets.
//
// Requests carry the test number in byte 0 of the transaction ID, and any datagram of
// at least 20 bytes counts as the answer to the test named by its byte 0. Test I and
// Test I(2) answers are used only when they carry a MAPPED-ADDRESS, since the test reads
// the mapped address from them.

#include <cstdint>
#include <span>
#include <vector>

#include "nat/StunMessage.h"
#include "platform/UdpSocket.h"

namespace dialer::nat {

enum StunTest : std::uint8_t {
    kTestI = 1,     // primary socket to the server
    kTestII = 2,    // secondary socket to the server, answered from the other address and port
    kTestIII = 3,   // secondary socket to the server, answered from the other port
    kTestI2 = 10,   // primary socket to the server's other address, at the server's port
    kHairpin = 11,  // primary socket to its own mapped address
};

// The test's result codes.
enum NatTestResult : int {
    kNatTestFailed = 1,          // sockets not opened, or the wait failed
    kNatOpenInternet = 2,        // no translation, every answer arrived
    kNatBlocked = 3,             // no answer to Test I
    kNatFullCone = 4,            // translation, filtering independent of the sender
    kNatRestrictedCone = 5,      // translation, filtering on the sender's address
    kNatPortRestrictedCone = 6,  // translation, filtering on the sender's address and port
    kNatSymmetric = 7,           // translation that depends on the destination
    kNatFirewall = 8,            // no translation, but filtered
};

// The NAT type value that registration reports (0..5) for a result code; also the value
// while no test has run.
inline constexpr int kNatTypeUnknown = 5;
int NatTypeValue(int result);

// A Binding Request with a fresh random transaction ID whose byte 0 is the test number.
StunMessage MakeBindingRequest(std::uint8_t test, std::uint32_t changeFlags);

struct PlannedRequest {
    StunTest test = kTestI;
    bool fromSecondary = false;  // the secondary socket (source port + 1), else the primary
    platform::UdpEndpoint to;
    std::uint32_t changeFlags = 0;
    friend bool operator==(const PlannedRequest&, const PlannedRequest&) = default;
};

class NatTestRun {
public:
    // The test ends once this many passes have ended since the start, or since the
    // first Test I answer.
    static constexpr int kPasses = 7;

    NatTestRun(const platform::UdpEndpoint& server, std::uint16_t sourcePort);

    // A datagram received on either socket.
    void OnDatagram(std::span<const std::uint8_t> datagram);

    // The pass's wait ran out: counts the pass and gives the requests to send now, in
    // order, one for each test not yet answered that can be sent (none after the last
    // pass, whose answers could not be read).
    std::vector<PlannedRequest> EndPass();

    bool Finished() const { return passes_ >= kPasses; }

    // The result code (2..8); `mappedAddressIsLocal` tells whether the Test I mapped IP
    // is one of this host's own addresses (no translation). Without a Test I answer the
    // result is kNatBlocked and the flag does not matter.
    int Classify(bool mappedAddressIsLocal) const;

    bool AnsweredTestI() const { return respTestI_; }
    const platform::UdpEndpoint& Mapped() const { return mapped_; }  // zero without Test I
    bool Hairpin() const { return hairpin_; }
    bool PreservesPort() const { return respTestI_ && mapped_.port == sourcePort_; }
    int Passes() const { return passes_; }

private:
    platform::UdpEndpoint server_;
    std::uint16_t sourcePort_;

    bool respTestI_ = false;
    bool respTestII_ = false;
    bool respTestIII_ = false;
    bool respTestI2_ = false;
    bool hairpin_ = false;
    bool mappedIpSame_ = true;
    int passes_ = 0;

    platform::UdpEndpoint mapped_;        // from the first Test I answer
    platform::UdpEndpoint testI2Target_;  // CHANGED-ADDRESS IP, at the server's port
};

}  // namespace dialer::nat
