#pragma once

// The mapped address and port of one local UDP port, asked from the STUN server with the
// Binding Request of Test I. The socket stays bound to the port as long as the look-up
// lives, so a request can go out ahead of time, when the port is known to be the next
// call's: its answer then waits in the socket when the call asks, and the translation it
// reports is still the port's, since nothing let go of the port in between.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <vector>

#include "nat/StunMessage.h"
#include "platform/UdpSocket.h"

namespace dialer::nat {

struct MappedPortQuery {
    int attempts = 3;  // requests sent, the first included
    std::chrono::milliseconds resendWait{150};
    // An answer to a request sent longer ago is not taken: the translation may have been
    // dropped since, for lack of traffic. A new request (a new transaction) goes out
    // instead. Below the idle time-outs of common NATs.
    std::chrono::milliseconds answerLifetime{15'000};
};

class MappedPortLookup {
public:
    using Clock = std::chrono::steady_clock;

    // Binds `sourcePort` on all interfaces; nothing when it cannot (the reason in `log`).
    static std::optional<MappedPortLookup> Open(const platform::UdpEndpoint& server, int sourcePort,
                                                std::ostream& log);

    // Sends the request; an answer to any earlier send of it counts as well.
    void Send(std::ostream& log);
    // The mapping: an answer already waiting is taken at once; one to a request still in
    // its wait is waited for, which counts as the first attempt; then the request is sent
    // again after each `resendWait` without an answer, up to `attempts` sends. A request
    // older than `answerLifetime` is replaced by a new one. Nothing when no answer came.
    std::optional<platform::UdpEndpoint> Await(const MappedPortQuery& query, std::ostream& log);

    // Whether an answer to the request sent would still be taken.
    bool Fresh(const MappedPortQuery& query) const;
    int SourcePort() const { return sourcePort_; }

private:
    MappedPortLookup(platform::UdpSocket socket, const platform::UdpEndpoint& server,
                     int sourcePort);
    // A new transaction: answers to the request before no longer count.
    void Renew();
    // Reads the socket until an answer to the request arrives or `deadline` passes.
    std::optional<platform::UdpEndpoint> AnswerBy(Clock::time_point deadline);

    platform::UdpSocket socket_;
    platform::UdpEndpoint server_;
    int sourcePort_ = 0;
    StunMessage request_;
    std::vector<std::uint8_t> datagram_;
    std::optional<Clock::time_point> sentAt_;  // the request's last send
};

}  // namespace dialer::nat
