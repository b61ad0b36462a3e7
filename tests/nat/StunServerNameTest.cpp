/*
 * Checks ResolveStunServer, which turns a "host[:port]" text into an endpoint and asks the
 * resolver only about names that do not begin with a digit. A port after the colon replaces the
 * given one only if it is all digits, and such an explicit port must lie in 1024..65534.
 */
#include <gtest/gtest.h>

#include <vector>

#include "nat/StunServerName.h"
#include "support/FakeResolver.h"

namespace dialer::nat {
namespace {

using platform::UdpEndpoint;

// A resolver that knows one name.
test::FakeResolver Resolver() {
    test::FakeResolver resolver;
    resolver.answers = {{"stun.example", "127.0.0.9"}};
    return resolver;
}

TEST(StunServerName, TakesTheHostAndTheUsablePort) {
    const struct {
        const char* name;
        std::optional<UdpEndpoint> expected;
    } kCases[] = {
        {"127.0.0.2", UdpEndpoint{0x7F000002, 3478}},
        {"127.0.0.2:5000", UdpEndpoint{0x7F000002, 5000}},
        {"127.0.0.2:", UdpEndpoint{0x7F000002, 3478}},       // no number: the given port
        {"127.0.0.2:50x", UdpEndpoint{0x7F000002, 3478}},    // not a complete number
        {"127.0.0.2:+5000", UdpEndpoint{0x7F000002, 3478}},  // digits only
        {"127.0.0.2:1024", UdpEndpoint{0x7F000002, 1024}},
        {"127.0.0.2:65534", UdpEndpoint{0x7F000002, 65534}},
        {"127.0.0.2:65535", std::nullopt},
        {"127.0.0.2:1023", std::nullopt},
        {"127.0.0.2:99999999999999999999", std::nullopt},
        {"stun.example:4000", UdpEndpoint{0x7F000009, 4000}},
        {"unknown.example", UdpEndpoint{0x7F000001, 3478}},  // a failed look-up
        {"", UdpEndpoint{0x7F000001, 3478}},
        {"1.2.3", std::nullopt},  // begins with a digit but is no dotted address
        {"9host.example", std::nullopt},
    };
    for (const auto& c : kCases) {
        // A fresh resolver for each case, so earlier look-ups leave no trace.
        test::FakeResolver resolver = Resolver();
        EXPECT_EQ(ResolveStunServer(c.name, 3478, resolver), c.expected) << c.name;
    }
}

TEST(StunServerName, LooksUpOnlyNamesThatDoNotBeginWithADigit) {
    test::FakeResolver resolver = Resolver();
    ResolveStunServer("127.0.0.1:3478", 3478, resolver);
    ResolveStunServer("stun.example", 3478, resolver);
    // Only the name not beginning with a digit reached the resolver.
    EXPECT_EQ(resolver.queries, std::vector<std::string>{"stun.example"});
}

TEST(StunServerName, RejectsAGivenPortOutOfRange) {
    test::FakeResolver resolver = Resolver();
    // Without a port in the name, the given port is used and checked, so 0 and 70000 fail.
    EXPECT_FALSE(ResolveStunServer("127.0.0.1", 0, resolver));
    EXPECT_FALSE(ResolveStunServer("127.0.0.1", 70000, resolver));
    EXPECT_TRUE(ResolveStunServer("127.0.0.1:3478", 0, resolver)) << "the name's port counts";
}

}  // namespace
}  // namespace dialer::nat
