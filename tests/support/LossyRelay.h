#pragma once

// A UDP relay on 127.0.0.1 between two RTP peers that drops, delays and so reorders a share
// of the RTP packets (RTCP passes at once), and shows every datagram it forwards to an
// observer. Peer A sends to PortForA() (RTP) and the port after it (RTCP), peer B to
// PortForB(); the relay forwards to the peers' own port pairs. Runs on its own thread until
// destroyed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/UdpSocket.h"

namespace dialer::test {

struct Impairment {
    double dropShare = 0;                   // of RTP packets, 0..1
    std::chrono::milliseconds maxDelay{0};  // each RTP packet waits 0..maxDelay
    unsigned seed = 1;
};

class LossyRelay {
public:
    // rtp: the datagram is RTP (else RTCP); fromA: it came from peer A.
    using Observer =
        std::function<void(std::span<const std::uint8_t> datagram, bool fromA, bool rtp)>;

    LossyRelay(std::uint16_t peerAPort, std::uint16_t peerBPort, Impairment impairment,
               Observer observer = nullptr);
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    std::uint16_t PortForA() const { return portForA_; }
    std::uint16_t PortForB() const { return portForB_; }
    std::uint64_t Dropped() const { return dropped_; }
    std::uint64_t Forwarded() const { return forwarded_; }

private:
    void Run();

    std::uint16_t portForA_ = 0;
    std::uint16_t portForB_ = 0;
    std::uint16_t peerAPort_;
    std::uint16_t peerBPort_;
    Impairment impairment_;
    Observer observer_;
    // [0] RTP facing A, [1] RTCP facing A, [2] RTP facing B, [3] RTCP facing B
    std::vector<platform::UdpSocket> sockets_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> forwarded_{0};
    std::thread thread_;
};

}  // namespace dialer::test
