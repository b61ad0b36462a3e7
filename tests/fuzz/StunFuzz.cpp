// Arbitrary datagrams for the STUN decoder and for the NAT type test's handling of what
// arrives. The decoder never reads outside the datagram; what it accepts encodes and
// decodes back unchanged; the test's plans and classification stay within their rules
// whatever arrives.
//
// Input: the first datagram whole, then the same bytes cut into datagrams by length
// prefixes (one byte each), with the end of a pass after each datagram whose prefix is odd.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "nat/NatTestRun.h"
#include "nat/StunMessage.h"

namespace {

using namespace dialer::nat;

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void CheckRoundTrip(std::span<const std::uint8_t> datagram) {
    const std::optional<StunMessage> decoded = DecodeStunMessage(datagram);
    if (!decoded) {
        return;
    }
    const std::optional<std::vector<std::uint8_t>> encoded = EncodeStunMessage(*decoded);
    if (!encoded) {
        return;  // padding or the placeholder integrity made it larger than a buffer
    }
    StunMessage expected = *decoded;
    if (expected.password) {
        expected.messageIntegrity.emplace();
        std::copy_n(kIntegrityPlaceholder, expected.messageIntegrity->size(),
                    expected.messageIntegrity->begin());
    }
    Check(DecodeStunMessage(*encoded) == expected);
}

void CheckPlan(const std::vector<PlannedRequest>& plan, const NatTestRun& run) {
    Check(plan.size() <= 5);
    for (const PlannedRequest& request : plan) {
        Check(request.to.address != 0 && request.to.port != 0);
        Check(request.fromSecondary == (request.test == kTestII || request.test == kTestIII));
        // Test I goes out until it is answered; Test I(2) and Hairpin only after that.
        Check(request.test == kTestI || request.test == kTestII || request.test == kTestIII ||
              run.AnsweredTestI());
        Check(request.test != kTestI || !run.AnsweredTestI());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    CheckRoundTrip(input);

    NatTestRun run(dialer::platform::UdpEndpoint{0x7F000001, 3478}, 20000);
    run.OnDatagram(input);
    std::size_t at = 0;
    while (at < input.size() && !run.Finished()) {
        const std::size_t length = std::min<std::size_t>(input[at], input.size() - at - 1);
        const std::span<const std::uint8_t> datagram = input.subspan(at + 1, length);
        CheckRoundTrip(datagram);
        run.OnDatagram(datagram);
        if (input[at] % 2 == 1) {
            CheckPlan(run.EndPass(), run);
        }
        at += 1 + length;
    }
    for (const bool local : {false, true}) {
        const int result = run.Classify(local);
        Check(result >= kNatOpenInternet && result <= kNatFirewall);
        Check((result == kNatBlocked) == !run.AnsweredTestI());
        Check(!run.AnsweredTestI() || (run.Mapped().address != 0 && run.Mapped().port != 0));
    }
    return 0;
}
