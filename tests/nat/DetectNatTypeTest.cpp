// DetectNatType against the testbed's STUN server on 127.0.0.1 and 127.0.0.2, which
// emulates each NAT class. Every 127.x address is this host's own on Linux, so the
// server's public address (127.0.0.3) stands for a translating NAT's outside address:
// the test's host-address check is the real bind attempt, except for that address.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <stop_token>
#include <thread>

#include "nat/NatTypeTest.h"
#include "support/StunTestServer.h"

namespace dialer::nat {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest legitimate test: 7 passes before and after the first Test I answer,
// each with up to five requests and their pauses; a loaded machine gets generous slack
// on top.
const NatTestTiming kTiming;
// Both counts of passes are taken at their longest, with a pause after each of five requests per
// pass; the class rows add kSlack to this bound.
const auto kLongestTest = 2 * NatTestRun::kPasses * (kTiming.passWait + 5 * kTiming.sendPause);
constexpr auto kSlack = 5s;

NatTestOptions EmulatedTranslation(std::ostream* diagnostics = nullptr) {
    NatTestOptions options;
    options.isHostAddress = [](std::uint32_t address) {
        return address != test::kStunPublicAddress && BindsToAddress(address);
    };
    options.diagnostics = diagnostics;
    return options;
}

struct NatClass {
    const char* mode;
    double loss;
    int result;
    int natType;
    const char* mappedAddress;
};

// gtest calls this to name a failing row; mode and loss together tell every row apart.
void PrintTo(const NatClass& nat, std::ostream* out) {
    *out << nat.mode << " with loss " << nat.loss;
}

class DetectNatTypeAgainstServer : public testing::TestWithParam<NatClass> {};

TEST_P(DetectNatTypeAgainstServer, ClassifiesTheEmulatedNat) {
    const NatClass& nat = GetParam();
    // Each row gets its own server, destroyed when the row ends, so one row's loss or mode cannot
    // carry into the next.
    test::StunTestServer server(nat.mode, nat.loss);
    const std::uint16_t sourcePort = test::FreeUdpPortPair();

    const Clock::time_point start = Clock::now();
    const NatTestOutcome outcome =
        DetectNatType(server.Name(), 3478, sourcePort, EmulatedTranslation());
    const auto elapsed = Clock::now() - start;

    EXPECT_EQ(outcome.result, nat.result);
    EXPECT_EQ(outcome.natType, nat.natType);
    EXPECT_EQ(outcome.mappedAddress, nat.mappedAddress);
    // Blocked is the only row without answers, so it alone expects port 0, no preservation and no
    // hairpin.
    const bool answered = outcome.result != kNatBlocked;
    // The emulated translation keeps the port, and a request to the mapped address comes
    // back to the primary socket itself.
    EXPECT_EQ(outcome.mappedPort, answered ? sourcePort : 0);
    EXPECT_EQ(outcome.preservesPort, answered);
    EXPECT_EQ(outcome.hairpin, answered);
    EXPECT_LT(elapsed, kLongestTest + kSlack);
}

std::string RowName(const testing::TestParamInfo<NatClass>& info) {
    std::string name = info.param.mode;
    std::erase(name, '-');
    return name + (info.param.loss > 0 ? "WithLoss" : "");
}

// Seven classes without loss and six again at 20% loss expect the same outcomes, so resending
// unanswered tests on later passes must hide the lost datagrams.
INSTANTIATE_TEST_SUITE_P(
    EachClass, DetectNatTypeAgainstServer,
    testing::Values(NatClass{"open", 0.0, kNatOpenInternet, 0, "127.0.0.1"},
                    NatClass{"full-cone", 0.0, kNatFullCone, 1, "127.0.0.3"},
                    NatClass{"restricted", 0.0, kNatRestrictedCone, 2, "127.0.0.3"},
                    NatClass{"port-restricted", 0.0, kNatPortRestrictedCone, 3, "127.0.0.3"},
                    NatClass{"symmetric", 0.0, kNatSymmetric, 4, "127.0.0.3"},
                    NatClass{"firewall", 0.0, kNatFirewall, 4, "127.0.0.1"},
                    NatClass{"blocked", 0.0, kNatBlocked, 5, "0.0.0.0"},
                    NatClass{"open", 0.2, kNatOpenInternet, 0, "127.0.0.1"},
                    NatClass{"full-cone", 0.2, kNatFullCone, 1, "127.0.0.3"},
                    NatClass{"restricted", 0.2, kNatRestrictedCone, 2, "127.0.0.3"},
                    NatClass{"port-restricted", 0.2, kNatPortRestrictedCone, 3, "127.0.0.3"},
                    NatClass{"symmetric", 0.2, kNatSymmetric, 4, "127.0.0.3"},
                    NatClass{"firewall", 0.2, kNatFirewall, 4, "127.0.0.1"}),
    RowName);

TEST(DetectNatType, UnreachableServerIsBlockedWithinSevenPasses) {
    const std::uint16_t silentPort = test::FreeUdpPortPair();  // nobody listens there
    const Clock::time_point start = Clock::now();
    const NatTestOutcome outcome =
        DetectNatType("127.0.0.1:" + std::to_string(silentPort), 3478, 0);
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(outcome.result, kNatBlocked);
    EXPECT_EQ(outcome.natType, kNatTypeUnknown);
    EXPECT_EQ(outcome.mappedAddress, "0.0.0.0");
    EXPECT_EQ(outcome.mappedPort, 0);
    EXPECT_FALSE(outcome.hairpin || outcome.preservesPort);
    EXPECT_LT(elapsed, NatTestRun::kPasses * (kTiming.passWait + 3 * kTiming.sendPause) + kSlack);
}

// A server name on port 65535 is expected to be refused before any pass starts. The test must end
// under one passWait and say "rejected" in the diagnostics.
TEST(DetectNatType, RejectedServerNameEndsBlockedAtOnce) {
    std::ostringstream diagnostics;
    NatTestOptions options;
    options.diagnostics = &diagnostics;
    const Clock::time_point start = Clock::now();
    const NatTestOutcome outcome = DetectNatType("127.0.0.1:65535", 3478, 0, options);
    EXPECT_EQ(outcome.result, kNatBlocked);
    EXPECT_EQ(outcome.natType, kNatTypeUnknown);
    EXPECT_EQ(outcome.mappedAddress, "0.0.0.0");
    EXPECT_LT(Clock::now() - start, kTiming.passWait) << "nothing to wait for";
    EXPECT_NE(diagnostics.str().find("rejected"), std::string::npos);
}

// A source port needs the next port free too. Holding port+1 fails the first case with an in-use
// message, 65535 has no next port, and -1 is no port. Every case must fail and report both
// messages.
TEST(DetectNatType, SourcePortsThatCannotBeOpenedFail) {
    const std::uint16_t port = test::FreeUdpPortPair();
    // It stays bound through the whole loop, so port+1 is held while the first case runs.
    auto taken =
        platform::UdpSocket::Bind(platform::UdpEndpoint{0, static_cast<std::uint16_t>(port + 1)});
    ASSERT_TRUE(taken);
    const struct {
        int sourcePort;
        std::string diagnostic;
    } kCases[] = {
        {port, "Port " + std::to_string(port + 1) + " for receiving UDP is in use"},
        {65535, "Could not bind socket"},  // no port after it
        {-1, "Could not bind socket"},
    };
    for (const auto& c : kCases) {
        std::ostringstream diagnostics;
        NatTestOptions options;
        options.diagnostics = &diagnostics;
        const NatTestOutcome outcome = DetectNatType("127.0.0.1:3478", 3478, c.sourcePort, options);
        EXPECT_EQ(outcome.result, kNatTestFailed) << c.sourcePort;
        EXPECT_EQ(outcome.natType, kNatTypeUnknown);
        EXPECT_NE(diagnostics.str().find(c.diagnostic), std::string::npos) << diagnostics.str();
        EXPECT_NE(diagnostics.str().find("Some problem opening port/interface to send on"),
                  std::string::npos);
    }
}

// The stop is requested before the call, so the result is a failure rather than blocked, and it
// comes within one passWait.
TEST(DetectNatType, AStoppedTestEndsBeforeItsFirstPass) {
    const std::uint16_t silentPort = test::FreeUdpPortPair();
    std::stop_source stop;
    stop.request_stop();
    NatTestOptions options;
    options.stop = stop.get_token();
    const Clock::time_point start = Clock::now();
    const NatTestOutcome outcome =
        DetectNatType("127.0.0.1:" + std::to_string(silentPort), 3478, 0, options);
    EXPECT_EQ(outcome.result, kNatTestFailed);
    EXPECT_LT(Clock::now() - start, kTiming.passWait);
}

// The mapping of one port gives what the full test gives for it, in every class of NAT.
TEST(QueryMappedPort, GivesTheMappingOfTheFullTest) {
    // These modes cover a local mapping (open, firewall), a translated one (symmetric) and none
    // (blocked).
    for (const char* mode : {"open", "symmetric", "firewall", "blocked"}) {
        SCOPED_TRACE(mode);
        test::StunTestServer server(mode);
        const std::uint16_t sourcePort = test::FreeUdpPortPair();
        const NatTestOutcome full =
            DetectNatType(server.Name(), 3478, sourcePort, EmulatedTranslation());
        const std::optional<platform::UdpEndpoint> mapped =
            QueryMappedPort(server.Name(), 3478, sourcePort, EmulatedTranslation());
        if (full.mappedPort == 0) {
            EXPECT_FALSE(mapped);
        } else {
            ASSERT_TRUE(mapped);
            EXPECT_EQ(mapped->AddressText(), full.mappedAddress);
            EXPECT_EQ(mapped->port, full.mappedPort);
        }
    }
}

TEST(QueryMappedPort, ResendsOnLossAndGivesUpAfterItsAttempts) {
    test::StunTestServer lossy("full-cone", 0.4, 7);
    const std::uint16_t sourcePort = test::FreeUdpPortPair();
    // Twelve attempts 50 ms apart make it unlikely that 40% loss exhausts them in any of the five
    // rounds.
    const MappedPortQuery patient{12, 50ms};
    for (int round = 0; round < 5; ++round) {
        const std::optional<platform::UdpEndpoint> mapped =
            QueryMappedPort(lossy.Name(), 3478, sourcePort, {}, patient);
        ASSERT_TRUE(mapped) << "round " << round;
        EXPECT_EQ(mapped->ToString(), "127.0.0.3:" + std::to_string(sourcePort));
    }

    const std::uint16_t silentPort = test::FreeUdpPortPair();  // nobody listens there
    std::ostringstream diagnostics;
    NatTestOptions options;
    options.diagnostics = &diagnostics;
    // With three attempts of 40 ms against a silent port, the call must last at least 3 × 40 = 120
    // ms, less 5 ms tolerance, showing each attempt waited out its time.
    const MappedPortQuery quick{3, 40ms};
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(QueryMappedPort("127.0.0.1:" + std::to_string(silentPort), 3478, sourcePort,
                                 options, quick));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 3 * 40ms - 5ms) << "every attempt waited for";
    EXPECT_LT(elapsed, 3 * 40ms + kSlack);
    EXPECT_NE(diagnostics.str().find("No answer"), std::string::npos);

    // Another socket now holds the source port, so the query fails even against the live server.
    auto taken = platform::UdpSocket::Bind(platform::UdpEndpoint{0, sourcePort});
    ASSERT_TRUE(taken);
    EXPECT_FALSE(QueryMappedPort(lossy.Name(), 3478, sourcePort, options, quick))
        << "the port is in use";
}

// A look-up sent ahead of its call: the answer waiting in the socket is taken without the
// server (gone by then), unless it is older than the answers taken; then a new request
// goes out, and the stale answer, of another transaction, does not count.
TEST(MappedPortLookup, TakesTheAnswerSentAheadWhileItIsFresh) {
    struct Case {
        const char* name;
        // It is handed to MappedPortQuery as its third field. At 60 s the waiting answer is used;
        // at 0 ms it is stale, a new request goes unanswered with the server gone, and Await gives
        // nothing.
        std::chrono::milliseconds lifetime;
        bool mapped;
    };
    for (const Case& c : {Case{"fresh", 60s, true}, Case{"stale", 0ms, false}}) {
        SCOPED_TRACE(c.name);
        // The server sits in an optional so reset() can destroy it in the middle of the case.
        std::optional<test::StunTestServer> server(std::in_place, "full-cone");
        const std::uint16_t sourcePort = test::FreeUdpPortPair();
        std::ostringstream diagnostics;
        const std::optional<platform::UdpEndpoint> address =
            FindStunServer(server->Name(), 3478, EmulatedTranslation(&diagnostics));
        ASSERT_TRUE(address);
        std::optional<MappedPortLookup> lookup =
            MappedPortLookup::Open(*address, sourcePort, diagnostics);
        ASSERT_TRUE(lookup);
        // Open keeps the source port bound, so a second bind of it must fail.
        EXPECT_FALSE(platform::UdpSocket::Bind(platform::UdpEndpoint{0, sourcePort}))
            << "the port is held";
        lookup->Send(diagnostics);
        // The half-second lets the answer land in the lookup's socket before the server is
        // destroyed.
        std::this_thread::sleep_for(500ms);  // the answer arrives and waits
        server.reset();

        const std::optional<platform::UdpEndpoint> mapped =
            lookup->Await(MappedPortQuery{2, 40ms, c.lifetime}, diagnostics);
        ASSERT_EQ(mapped.has_value(), c.mapped);
        if (mapped) {
            EXPECT_EQ(mapped->ToString(), "127.0.0.3:" + std::to_string(sourcePort));
        }
    }
}

}  // namespace
}  // namespace dialer::nat
