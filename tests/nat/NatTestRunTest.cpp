/*
 * Checks NatTestRun, which plans each pass's STUN requests, matches incoming datagrams to tests
 * and classifies the NAT from the answers, and also checks MakeBindingRequest and
 * RandomSourcePort. Answer encodes a server response whose first transaction ID byte is the test
 * number, so passing it to OnDatagram stands in for the server. A run is driven by alternating
 * EndPass, which returns the requests still to send, with OnDatagram, then read with Classify,
 * Passes, Mapped and the other queries.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "nat/NatTestRun.h"
#include "nat/StunRandom.h"

namespace dialer::nat {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::UdpEndpoint;

const UdpEndpoint kServer{0x7F000001, 3478};
const UdpEndpoint kChanged{0x7F000002, 3479};
// Its port equals kSourcePort, so a default answer shows a preserved port.
const UdpEndpoint kMapped{0x0A000001, 20000};  // a translated address
constexpr std::uint16_t kSourcePort = 20000;

// An answer to `test` as the server sends it.
Bytes Answer(std::uint8_t test, std::optional<UdpEndpoint> mapped = kMapped,
             std::optional<UdpEndpoint> changed = kChanged) {
    // Only byte 0 of the transaction ID is set; the run matches on that byte alone.
    StunMessage answer;
    answer.type = kBindingResponse;
    answer.transactionId[0] = test;
    answer.mappedAddress = mapped;
    answer.sourceAddress = kServer;
    answer.changedAddress = changed;
    return *EncodeStunMessage(answer);
}

// Keeps only the test of each request, for checks where order matters but destinations and flags
// do not.
std::vector<StunTest> Tests(const std::vector<PlannedRequest>& requests) {
    std::vector<StunTest> tests;
    for (const PlannedRequest& request : requests) {
        tests.push_back(request.test);
    }
    return tests;
}

TEST(NatTestRun, SendsEachUnansweredTestInOrderWithItsDestinationAndFlags) {
    NatTestRun run(kServer, kSourcePort);
    EXPECT_EQ(run.EndPass(), (std::vector<PlannedRequest>{
                                 {kTestI, false, kServer, 0},
                                 {kTestII, true, kServer, kChangeIpFlag | kChangePortFlag},
                                 {kTestIII, true, kServer, kChangePortFlag},
                             }));

    run.OnDatagram(Answer(kTestI));
    EXPECT_EQ(run.EndPass(), (std::vector<PlannedRequest>{
                                 {kTestI2, false, UdpEndpoint{kChanged.address, kServer.port}, 0},
                                 {kTestII, true, kServer, kChangeIpFlag | kChangePortFlag},
                                 {kTestIII, true, kServer, kChangePortFlag},
                                 {kHairpin, false, kMapped, 0},
                             }));

    // Answered tests leave the plan; the rest keep their order.
    run.OnDatagram(Answer(kTestIII));
    run.OnDatagram(Answer(kHairpin));
    EXPECT_EQ(Tests(run.EndPass()), (std::vector<StunTest>{kTestI2, kTestII}));
    run.OnDatagram(Answer(kTestI2));
    run.OnDatagram(Answer(kTestII));
    EXPECT_TRUE(run.EndPass().empty()) << "everything answered";
}

TEST(NatTestRun, CountsSevenPassesBeforeAndAfterTheFirstTestIAnswer) {
    NatTestRun run(kServer, kSourcePort);
    for (int pass = 1; pass <= 5; ++pass) {
        ASSERT_FALSE(run.EndPass().empty());
    }
    run.OnDatagram(Answer(kTestI));
    EXPECT_EQ(run.Passes(), 0) << "the first Test I answer starts the count again";
    run.EndPass();
    run.OnDatagram(Answer(kTestI, UdpEndpoint{0x0A000002, 1}));
    EXPECT_EQ(run.Passes(), 1) << "a later Test I answer changes nothing";
    EXPECT_EQ(run.Mapped(), kMapped);
    for (int pass = 2; pass <= 6; ++pass) {
        ASSERT_FALSE(run.EndPass().empty());
        ASSERT_FALSE(run.Finished());
    }
    EXPECT_TRUE(run.EndPass().empty()) << "no answer to the last pass could be read";
    EXPECT_TRUE(run.Finished());
}

TEST(NatTestRun, MatchesDatagramsOnTheFirstTransactionIdByteOnly) {
    NatTestRun run(kServer, kSourcePort);
    Bytes arbitrary(20, 0xFF);
    arbitrary[4] = kTestII;     // byte 0 of the transaction ID
    run.OnDatagram(arbitrary);  // neither a response nor decodable: still counts
    arbitrary[4] = kHairpin;
    run.OnDatagram(arbitrary);
    run.OnDatagram(Bytes{0, 1, 0, 0, kTestIII, 1});  // shorter than a header: no effect
    run.OnDatagram(Answer(kTestI2, UdpEndpoint{0x0A000002, 1}));  // before Test I: ignored
    EXPECT_TRUE(run.Hairpin());
    EXPECT_EQ(Tests(run.EndPass()), (std::vector<StunTest>{kTestI, kTestIII}));

    run.OnDatagram(Answer(kTestI, std::nullopt));  // Test I must bring a mapped address
    run.OnDatagram(Answer(kTestI, UdpEndpoint{0, 5}));
    EXPECT_FALSE(run.AnsweredTestI());
    run.OnDatagram(Answer(kTestI, kMapped, std::nullopt));  // no CHANGED-ADDRESS
    EXPECT_TRUE(run.AnsweredTestI());
    EXPECT_EQ(Tests(run.EndPass()), (std::vector<StunTest>{kTestIII}))
        << "no Test I(2) without a changed address; Hairpin already answered";
}

TEST(NatTestRun, ClassifiesByTheAnswersThatArrived) {
    const UdpEndpoint otherPort{kMapped.address, 20001};
    const struct {
        const char* name;
        std::vector<Bytes> answers;
        bool local;
        int result;
    } kCases[] = {
        {"nothing", {}, false, kNatBlocked},
        {"nothing, local", {}, true, kNatBlocked},
        {"open", {Answer(kTestI), Answer(kTestII), Answer(kTestIII)}, true, kNatOpenInternet},
        {"firewall", {Answer(kTestI), Answer(kTestIII)}, true, kNatFirewall},
        {"full cone", {Answer(kTestI), Answer(kTestI2), Answer(kTestII)}, false, kNatFullCone},
        {"restricted",
         {Answer(kTestI), Answer(kTestI2), Answer(kTestIII)},
         false,
         kNatRestrictedCone},
        {"port-restricted", {Answer(kTestI), Answer(kTestI2)}, false, kNatPortRestrictedCone},
        {"symmetric", {Answer(kTestI), Answer(kTestI2, otherPort)}, false, kNatSymmetric},
        {"Test I(2) unanswered", {Answer(kTestI), Answer(kTestIII)}, false, kNatRestrictedCone},
        {"only the first Test I(2) counts",
         {Answer(kTestI), Answer(kTestI2, otherPort), Answer(kTestI2)},
         false,
         kNatSymmetric},
    };
    for (const auto& c : kCases) {
        NatTestRun run(kServer, kSourcePort);
        for (const Bytes& answer : c.answers) {
            run.OnDatagram(answer);
        }
        EXPECT_EQ(run.Classify(c.local), c.result) << c.name;
    }
}

TEST(NatTestRun, ResultsMapToNatTypeValues) {
    // Failed and blocked both give 5; symmetric and firewall both give 4.
    const std::pair<int, int> kValues[] = {{kNatTestFailed, 5},     {kNatOpenInternet, 0},
                                           {kNatBlocked, 5},        {kNatFullCone, 1},
                                           {kNatRestrictedCone, 2}, {kNatPortRestrictedCone, 3},
                                           {kNatSymmetric, 4},      {kNatFirewall, 4}};
    for (const auto& [result, value] : kValues) {
        EXPECT_EQ(NatTypeValue(result), value) << result;
    }
}

TEST(NatTestRun, ReportsPortPreservation) {
    NatTestRun preserved(kServer, kSourcePort);
    EXPECT_FALSE(preserved.PreservesPort()) << "nothing known yet";
    preserved.OnDatagram(Answer(kTestI));
    EXPECT_TRUE(preserved.PreservesPort());
    // The mapping keeps port 20000 while this run sends from 20007, so the port is not preserved.
    NatTestRun translated(kServer, kSourcePort + 7);
    translated.OnDatagram(Answer(kTestI));
    EXPECT_FALSE(translated.PreservesPort());
}

TEST(BindingRequest, CarriesTheTestNumberAndFlagsWithRandomIds) {
    const StunMessage first = MakeBindingRequest(kTestII, kChangeIpFlag | kChangePortFlag);
    const StunMessage second = MakeBindingRequest(kTestII, kChangeIpFlag | kChangePortFlag);
    EXPECT_EQ(first.type, kBindingRequest);
    EXPECT_EQ(first.transactionId[0], kTestII);
    EXPECT_EQ(first.changeRequest, kChangeIpFlag | kChangePortFlag);
    // Only byte 0 is fixed, so two requests for the same test must still differ in their IDs.
    EXPECT_NE(first.transactionId, second.transactionId);
    EXPECT_FALSE(first.username || first.password || first.messageIntegrity);
}

TEST(BindingRequest, RandomSourcePortsStayInTheirRange) {
    std::set<std::uint16_t> seen;
    for (int draw = 0; draw < 2000; ++draw) {
        const std::uint16_t port = RandomSourcePort();
        ASSERT_GE(port, 16384);
        ASSERT_LE(port, 32767);
        seen.insert(port);
    }
    // 2000 uniform draws over 16384 ports give about 1880 distinct values, so 1000 allows wide
    // margin.
    EXPECT_GT(seen.size(), 1000u) << "spread over the range";
}

}  // namespace
}  // namespace dialer::nat
