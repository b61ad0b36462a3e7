#pragma once

// The NAT type test: classifies the address translation between this host and the STUN
// server with the tests of RFC 3489, from a primary UDP socket on the source port and a
// secondary one on the port after it, and learns the address and port that the
// translation gives to the source port. It blocks the calling thread for the whole test:
// at most 7 passes of 150 ms before the first Test I answer and 7 after it, plus a
// short pause after each request sent. No socket survives the test, and it touches no
// shared state.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stop_token>
#include <string>

#include "nat/MappedPortLookup.h"
#include "nat/NatTestRun.h"
#include "platform/NameResolver.h"

namespace dialer::nat {

struct NatTestOutcome {
    int result = kNatTestFailed;  // a NatTestResult code
    int natType = kNatTypeUnknown;
    std::string mappedAddress = "0.0.0.0";  // the Test I mapped IP, dotted
    std::uint16_t mappedPort = 0;           // the Test I mapped port; 0 without Test I
    bool hairpin = false;                   // a Hairpin answer arrived
    bool preservesPort = false;             // the mapped port is the source port
};

struct NatTestTiming {
    std::chrono::milliseconds firstWait{0};   // the first pass
    std::chrono::milliseconds passWait{150};  // every later pass
    std::chrono::milliseconds sendPause{10};  // after each request sent
};

struct NatTestOptions {
    // Looks up a server name that is not a dotted address; the system resolver when null.
    platform::NameResolver* resolver = nullptr;
    // Whether an address is one of this host's own (then there is no translation); when
    // empty, a UDP socket is bound to the address on an ephemeral port to find out.
    std::function<bool(std::uint32_t address)> isHostAddress;
    // Where socket problems are written; standard error when null. Never shown to the user.
    std::ostream* diagnostics = nullptr;
    NatTestTiming timing;
    // Ends the test early, between passes, as failed: the caller no longer wants it.
    std::stop_token stop;
};

// Runs the test against `server` ("host" or "host:port"; `stunPort` when the name has no
// usable port) from `sourcePort` and `sourcePort` + 1 on all interfaces; source port 0
// picks a random one (16384..32767). A rejected server name ends the test at once as
// blocked.
NatTestOutcome DetectNatType(const std::string& server, int stunPort, int sourcePort,
                             const NatTestOptions& options = {});

// The address of the STUN server as the tests use it ("host" or "host:port"; `stunPort`
// when the name has no usable port); nothing, written to the diagnostics, when the name
// is rejected.
std::optional<platform::UdpEndpoint> FindStunServer(const std::string& server, int stunPort,
                                                    const NatTestOptions& options = {});

// The mapped address and port of `sourcePort` alone: one Binding Request of Test I from
// that port to the server, resent after each `resendWait` without an answer, at most
// `attempts` times; it returns as soon as an answer carrying a mapped address arrives.
// The port is free again on return. Nothing when the name is rejected, the port cannot
// be bound or no answer came.
std::optional<platform::UdpEndpoint> QueryMappedPort(const std::string& server, int stunPort,
                                                     int sourcePort,
                                                     const NatTestOptions& options = {},
                                                     const MappedPortQuery& query = {});

// The check of NatTestOptions::isHostAddress when none is given: true when a UDP socket
// can be bound to the address.
bool BindsToAddress(std::uint32_t address);

}  // namespace dialer::nat
