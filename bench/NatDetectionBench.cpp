// How long the NAT type test takes against each emulated class, with and without loss,
// next to the bound its passes set: at most 7 passes of 150 ms before the first
// Test I answer and 7 after it, plus the pauses after each request. Also the cost of
// decoding one Binding Response.
//
//   build/bench/bench_nat [--benchmark_filter=...]
// Each run starts the testbed's STUN server (python3) on 127.0.0.1 and 127.0.0.2.

#include <benchmark/benchmark.h>

#include <chrono>

#include "nat/NatTypeTest.h"
#include "support/StunTestServer.h"

namespace {

using namespace dialer;

void NatTest(benchmark::State& state, const char* mode, double loss, int expected) {
    // The fixed seed 7 is passed to the emulated server for every run of every case.
    test::StunTestServer server(mode, loss, /*seed=*/7);
    nat::NatTestOptions options;
    // An address counts as the host's own when a socket can bind to it. test::kStunPublicAddress
    // is always excluded, even when it could be bound.
    options.isHostAddress = [](std::uint32_t address) {
        return address != test::kStunPublicAddress && nat::BindsToAddress(address);
    };
    int misclassified = 0;
    for (auto _ : state) {
        // Finding a free source port pair is kept out of the measured time, so each timed
        // iteration covers only DetectNatType.
        state.PauseTiming();
        const std::uint16_t sourcePort = test::FreeUdpPortPair();
        state.ResumeTiming();
        const nat::NatTestOutcome outcome =
            nat::DetectNatType(server.Name(), 3478, sourcePort, options);
        // A run whose result differs from `expected` is counted, not failed, so a
        // misclassification under loss still shows up in the report.
        misclassified += outcome.result == expected ? 0 : 1;
    }
    const nat::NatTestTiming timing;
    const auto bound = 2 * nat::NatTestRun::kPasses * (timing.passWait + 5 * timing.sendPause);
    state.counters["bound_ms"] = static_cast<double>(bound.count());
    state.counters["misclassified"] = misclassified;
}

// Aims the test at a port where nothing listens, so no request is ever answered. The bound is then
// one half only: kPasses passes of passWait plus three send pauses.
void Unreachable(benchmark::State& state) {
    // The port was just found free, so no server answers there for the whole loop.
    const std::uint16_t silentPort = test::FreeUdpPortPair();
    for (auto _ : state) {
        const nat::NatTestOutcome outcome =
            nat::DetectNatType("127.0.0.1:" + std::to_string(silentPort), 3478, 0);
        benchmark::DoNotOptimize(outcome.result);
    }
    const nat::NatTestTiming timing;
    state.counters["bound_ms"] = static_cast<double>(
        (nat::NatTestRun::kPasses * (timing.passWait + 3 * timing.sendPause)).count());
}

// Builds a Binding Response that carries every address attribute and a server name, and encodes it
// once. Only the decoding is timed.
void DecodeBindingResponse(benchmark::State& state) {
    nat::StunMessage response;
    response.type = nat::kBindingResponse;
    response.transactionId[0] = nat::kTestI;
    response.mappedAddress = platform::UdpEndpoint{0x7F000003, 20000};
    response.sourceAddress = platform::UdpEndpoint{0x7F000001, 3478};
    response.changedAddress = platform::UdpEndpoint{0x7F000002, 3479};
    response.xorMappedAddress = response.mappedAddress;
    response.serverName = "testbed STUN";
    // The encode result is dereferenced without a check, so the benchmark relies on this message
    // encoding successfully.
    const std::vector<std::uint8_t> datagram = *nat::EncodeStunMessage(response);
    for (auto _ : state) {
        benchmark::DoNotOptimize(nat::DecodeStunMessage(datagram));
    }
}

// Each NAT test run waits in real time, so three iterations per case is enough to give a figure.
constexpr int kRuns = 3;

// Real time is used because the test spends its time waiting for datagrams, not computing, so CPU
// time would understate it.
#define NAT_CLASS(name, mode, loss, result)                   \
    BENCHMARK_CAPTURE(NatTest, name, mode, loss, nat::result) \
        ->Iterations(kRuns)                                   \
        ->Unit(benchmark::kMillisecond)                       \
        ->UseRealTime()

NAT_CLASS(open, "open", 0.0, kNatOpenInternet);
NAT_CLASS(full_cone, "full-cone", 0.0, kNatFullCone);
NAT_CLASS(restricted, "restricted", 0.0, kNatRestrictedCone);
NAT_CLASS(port_restricted, "port-restricted", 0.0, kNatPortRestrictedCone);
NAT_CLASS(symmetric, "symmetric", 0.0, kNatSymmetric);
NAT_CLASS(firewall, "firewall", 0.0, kNatFirewall);
NAT_CLASS(blocked, "blocked", 0.0, kNatBlocked);
// The same classes again with a fifth of datagrams dropped. The misclassified counter shows
// whether retries still reach the right result.
NAT_CLASS(open_loss20, "open", 0.2, kNatOpenInternet);
NAT_CLASS(full_cone_loss20, "full-cone", 0.2, kNatFullCone);
NAT_CLASS(restricted_loss20, "restricted", 0.2, kNatRestrictedCone);
NAT_CLASS(port_restricted_loss20, "port-restricted", 0.2, kNatPortRestrictedCone);
NAT_CLASS(symmetric_loss20, "symmetric", 0.2, kNatSymmetric);
NAT_CLASS(firewall_loss20, "firewall", 0.2, kNatFirewall);
// Only the open class is run at 50% loss.
NAT_CLASS(open_loss50, "open", 0.5, kNatOpenInternet);
BENCHMARK(Unreachable)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();
// Decoding is cheap, so the library picks the iteration count here.
BENCHMARK(DecodeBindingResponse);

}  // namespace

BENCHMARK_MAIN();
