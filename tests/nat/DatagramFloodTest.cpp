// A steady stream of stray datagrams on the test's source port must not stretch the NAT
// type test: each pass ends on time however many datagrams arrive during it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "nat/NatTypeTest.h"
#include "support/StunTestServer.h"

namespace dialer::nat {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DetectNatType, StrayDatagramsDoNotStretchTheTest) {
    const std::uint16_t sourcePort = test::FreeUdpPortPair();
    const std::uint16_t silentPort = test::FreeUdpPortPair();  // no server: blocked

    std::atomic<bool> done = false;
    std::thread flood([&] {
        auto sender = platform::UdpSocket::Bind(platform::UdpEndpoint{0x7F000001, 0});
        ASSERT_TRUE(sender);
        std::array<std::uint8_t, 40> stray{};
        stray[4] = 0x55;  // names no test
        // Every 20 ms, far more often than a pass lasts, and for longer than any test may.
        const Clock::time_point stop = Clock::now() + 20s;
        while (!done && Clock::now() < stop) {
            sender->SendTo(stray, platform::UdpEndpoint{0x7F000001, sourcePort});
            std::this_thread::sleep_for(20ms);
        }
    });

    std::ostringstream diagnostics;
    NatTestOptions options;
    options.diagnostics = &diagnostics;
    const Clock::time_point start = Clock::now();
    const NatTestOutcome outcome =
        DetectNatType("127.0.0.1:" + std::to_string(silentPort), 3478, sourcePort, options);
    const auto elapsed = Clock::now() - start;
    done = true;
    flood.join();

    EXPECT_EQ(outcome.result, kNatBlocked);
    const NatTestTiming timing;
    EXPECT_LT(elapsed, NatTestRun::kPasses * (timing.passWait + 3 * timing.sendPause) + 5s);
}

}  // namespace
}  // namespace dialer::nat
