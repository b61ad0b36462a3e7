/*
 * Sits between two RTP peers on loopback, passing each peer's RTP and RTCP to the other while
 * randomly dropping and delaying RTP. The constructor binds four sockets and starts a thread
 * running Run, and the destructor sets stopping_ and joins it. Run shows every datagram to the
 * observer, then queues survivors by send time and sends them as they fall due.
 */
#include "support/LossyRelay.h"

#include <poll.h>

#include <array>
#include <queue>
#include <random>
#include <stdexcept>

#include "support/AudioFiles.h"

namespace dialer::test {

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

// A datagram waiting for its send time, with the index into sockets_ that sends it; operator> lets
// std::greater order the queue earliest first.
struct Scheduled {
    std::chrono::steady_clock::time_point due;
    std::size_t socket;
    platform::UdpEndpoint to;
    std::vector<std::uint8_t> datagram;
    bool operator>(const Scheduled& other) const { return due > other.due; }
};

}  // namespace

LossyRelay::LossyRelay(std::uint16_t peerAPort, std::uint16_t peerBPort, Impairment impairment,
                       Observer observer)
    : peerAPort_(peerAPort),
      peerBPort_(peerBPort),
      impairment_(impairment),
      observer_(std::move(observer)) {
    // sockets_ ends up as A-facing RTP, A-facing RTCP, B-facing RTP, B-facing RTCP, at indices 0
    // to 3, a layout Run relies on.
    for (const bool facingA : {true, false}) {
        const std::uint16_t port = FreePortPair();
        for (const int offset : {0, 1}) {
            auto socket =
                platform::UdpSocket::Bind({kLoopback, static_cast<std::uint16_t>(port + offset)});
            if (!socket) {
                throw std::runtime_error("relay: cannot bind");
            }
            sockets_.push_back(std::move(*socket));
        }
        (facingA ? portForA_ : portForB_) = port;
    }
    // Started last so the thread never sees sockets_ while it is still being filled.
    thread_ = std::thread([this] { Run(); });
}

LossyRelay::~LossyRelay() {
    stopping_ = true;
    thread_.join();
}

void LossyRelay::Run() {
    using Clock = std::chrono::steady_clock;
    // The seed fixes the drop and delay sequence, so the same arrival order gives the same
    // impairment.
    std::mt19937 random(impairment_.seed);
    std::uniform_real_distribution<double> share(0, 1);
    std::priority_queue<Scheduled, std::vector<Scheduled>, std::greater<>> queue;
    std::array<std::uint8_t, 4096> buffer{};
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        while (!queue.empty() && queue.top().due <= now) {
            sockets_[queue.top().socket].SendTo(queue.top().datagram, queue.top().to);
            ++forwarded_;
            queue.pop();
        }
        int timeout = 20;
        if (!queue.empty()) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(queue.top().due - now);
            // The wait is capped at 20 ms so stopping_ is rechecked often and the destructor's
            // join returns soon; an overdue entry gives a zero wait.
            timeout = static_cast<int>(std::clamp<long long>(wait.count(), 0, 20));
        }
        std::array<pollfd, 4> waiting{};
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            waiting[i] = pollfd{sockets_[i].Descriptor(), POLLIN, 0};
        }
        if (::poll(waiting.data(), static_cast<nfds_t>(waiting.size()), timeout) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if ((waiting[i].revents & POLLIN) == 0) {
                continue;
            }
            const auto received = sockets_[i].ReceiveFrom(buffer, std::chrono::milliseconds(0));
            if (!received) {
                continue;
            }
            const bool fromA = i < 2;
            const bool rtp = i % 2 == 0;
            const std::span<const std::uint8_t> datagram(buffer.data(), received->size);
            if (observer_) {
                observer_(datagram, fromA, rtp);
            }
            // Out through the socket facing the other peer, to that peer's port.
            const std::size_t out = (fromA ? 2U : 0U) + (rtp ? 0U : 1U);
            // For example, RTP from A (index 0) leaves through index 2 to peerBPort_, and RTCP
            // from B (index 3) leaves through index 1 to peerAPort_ + 1.
            const std::uint16_t peerPort = fromA ? peerBPort_ : peerAPort_;
            const platform::UdpEndpoint to{kLoopback,
                                           static_cast<std::uint16_t>(peerPort + (rtp ? 0 : 1))};
            Clock::duration delay{};
            // Only RTP is impaired; RTCP is queued with zero delay. Delays are uniform up to
            // maxDelay, so RTP can reach the other peer out of order.
            if (rtp) {
                if (share(random) < impairment_.dropShare) {
                    ++dropped_;
                    continue;
                }
                delay = std::chrono::duration_cast<Clock::duration>(impairment_.maxDelay *
                                                                    share(random));
            }
            // The bytes are copied out because buffer is reused by the next receive.
            queue.push(
                Scheduled{Clock::now() + delay, out, to, {datagram.begin(), datagram.end()}});
        }
    }
}

}  // namespace dialer::test
