#include "nat/NatTypeTest.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "nat/StunRandom.h"
#include "nat/StunServerName.h"
#include "nat/StunSocket.h"

namespace dialer::nat {
namespace {

using platform::UdpEndpoint;
using platform::UdpSocket;
using Clock = std::chrono::steady_clock;

// Reads the datagram waiting on the socket into the test.
void Receive(UdpSocket& socket, NatTestRun& run, std::ostream& log) {
    // A size above kStunMaxMessageSize can only show up because of this extra byte, so an overlong
    // datagram is detected and dropped instead of being read as a shorter one.
    std::array<std::uint8_t, kStunMaxMessageSize + 1> buffer{};  // one more shows overlong
    const std::optional<UdpSocket::Received> received =
        socket.ReceiveFrom(buffer, std::chrono::milliseconds(0));
    // Each failed or rejected read is only logged; the pass goes on and the datagram never reaches
    // the run.
    if (!received) {
        log << "socket closed? negative len\n";
    } else if (received->size == 0) {
        log << "socket closed? zero len\n";
    } else if (received->size > kStunMaxMessageSize) {
        log << "Received a message that was too large\n";
    } else {
        run.OnDatagram(std::span(buffer.data(), received->size));
    }
}

}  // namespace

std::optional<UdpEndpoint> FindStunServer(const std::string& serverName, int stunPort,
                                          const NatTestOptions& options) {
    std::ostream& log = options.diagnostics != nullptr ? *options.diagnostics : std::cerr;
    // The default resolver lives on this frame, which is enough because ResolveStunServer uses it
    // only during the call.
    platform::SystemNameResolver systemResolver;
    platform::NameResolver& resolver =
        options.resolver != nullptr ? *options.resolver : systemResolver;
    std::optional<UdpEndpoint> server = ResolveStunServer(serverName, stunPort, resolver);
    if (!server) {
        log << "STUN server name rejected: " << serverName << "\n";
    }
    return server;
}

std::optional<UdpEndpoint> QueryMappedPort(const std::string& serverName, int stunPort,
                                           int sourcePort, const NatTestOptions& options,
                                           const MappedPortQuery& query) {
    std::ostream& log = options.diagnostics != nullptr ? *options.diagnostics : std::cerr;
    const std::optional<UdpEndpoint> server = FindStunServer(serverName, stunPort, options);
    if (!server) {
        return std::nullopt;
    }
    // Nothing when the source port cannot be bound; the lookup's socket is released when `lookup`
    // goes out of scope.
    std::optional<MappedPortLookup> lookup = MappedPortLookup::Open(*server, sourcePort, log);
    return lookup ? lookup->Await(query, log) : std::nullopt;
}

bool BindsToAddress(std::uint32_t address) {
    // Port 0 lets the system pick an ephemeral port; the socket closes with the temporary
    // optional, so only whether the bind succeeded is kept.
    return UdpSocket::Bind(UdpEndpoint{address, 0}).has_value();
}

NatTestOutcome DetectNatType(const std::string& serverName, int stunPort, int sourcePort,
                             const NatTestOptions& options) {
    std::ostream& log = options.diagnostics != nullptr ? *options.diagnostics : std::cerr;
    NatTestOutcome outcome;

    const std::optional<UdpEndpoint> server = FindStunServer(serverName, stunPort, options);
    // A rejected name is reported as blocked, not as failed.
    if (!server) {
        // Nothing could answer: there is no usable destination to send to.
        outcome.result = kNatBlocked;
        return outcome;
    }

    if (sourcePort == 0) {
        sourcePort = RandomSourcePort();
    }
    std::optional<UdpSocket> primary = OpenStunSocket(sourcePort, log);
    std::optional<UdpSocket> secondary;
    // The secondary socket is opened only after the primary succeeded; an opened socket is closed
    // on any early return.
    if (primary) {
        secondary = OpenStunSocket(sourcePort + 1, log);
    }
    if (!primary || !secondary) {
        log << "Some problem opening port/interface to send on\n";
        return outcome;  // kNatTestFailed
    }
    // WaitReadable answers with an index into this vector, so index 0 is the primary and index 1
    // the secondary.
    const std::vector<UdpSocket*> sockets = {&*primary, &*secondary};

    NatTestRun run(*server, static_cast<std::uint16_t>(sourcePort));
    // The first pass uses firstWait (0 by default), so the first EndPass comes at once and the
    // initial requests go out without delay.
    std::chrono::milliseconds wait = options.timing.firstWait;
    while (!run.Finished()) {
        // Checked only between passes, so a pass that has started runs to its deadline.
        if (options.stop.stop_requested()) {
            return outcome;  // kNatTestFailed: nobody waits for the answer any more
        }
        // One pass: every datagram that arrives before its end is read, then the
        // unanswered requests go out again.
        const Clock::time_point end = Clock::now() + wait;
        for (;;) {
            // Rounded up and clamped at zero: 0.4 ms left waits 1 ms instead of polling with 0 ms
            // repeatedly, and an overdue deadline polls once without waiting.
            const auto remaining =
                std::max(std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()),
                         std::chrono::milliseconds(0));
            int error = 0;
            const std::optional<std::size_t> ready =
                UdpSocket::WaitReadable(sockets, remaining, &error);
            // Nothing with an error code is a failure; nothing with error 0 means the wait ran out
            // and the pass ends.
            if (!ready && error != 0) {
                log << "Error waiting for a STUN answer: " << std::strerror(error) << "\n";
                return outcome;  // kNatTestFailed
            }
            if (!ready) {
                break;
            }
            Receive(*sockets[*ready], run, log);
            if (Clock::now() >= end) {
                break;  // a steady stream of datagrams does not stretch the pass
            }
        }
        wait = options.timing.passWait;
        // EndPass also counts the pass, so the loop ends even when nothing is ever answered; after
        // the last pass it plans nothing.
        for (const PlannedRequest& request : run.EndPass()) {
            const std::optional<std::vector<std::uint8_t>> datagram =
                EncodeStunMessage(MakeBindingRequest(request.test, request.changeFlags));
            SendStunDatagram(request.fromSecondary ? *secondary : *primary, request.to, *datagram,
                             log);
            std::this_thread::sleep_for(options.timing.sendPause);
        }
    }

    bool mappedIsLocal = false;
    if (run.AnsweredTestI()) {
        const std::uint32_t mappedIp = run.Mapped().address;
        mappedIsLocal =
            options.isHostAddress ? options.isHostAddress(mappedIp) : BindsToAddress(mappedIp);
    }
    outcome.result = run.Classify(mappedIsLocal);
    outcome.natType = NatTypeValue(outcome.result);
    // Without Test I, Mapped() is the zero endpoint, so the mapped port reported is 0.
    outcome.mappedAddress = run.Mapped().AddressText();
    outcome.mappedPort = run.Mapped().port;
    outcome.hairpin = run.Hairpin();
    outcome.preservesPort = run.PreservesPort();
    return outcome;
}

}  // namespace dialer::nat
