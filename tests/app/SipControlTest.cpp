/*
 * Checks SipControl on its own, with no SIP stack running behind the command queue. Configure must
 * refuse an account that lacks a user, a PIN or a proxy host. Each call-facing operation must push
 * one sip::StackEvent onto the control's command queue, and Next pops these events in order. Init
 * is tried against a UDP port this test already holds, and any failure reaches the window through
 * a poster that records message ids. LocalAddressTowards is checked as a static helper with
 * loopback and non-address hosts.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/SessionCodes.h"
#include "app/SipControl.h"
#include "platform/Md5.h"

namespace dialer::app {
namespace {

// Keeps only the message id of each post, in arrival order, and always reports success.
class RecordingPoster final : public platform::MessagePoster {
public:
    bool Post(std::uint32_t message, std::uint64_t, std::int64_t) override {
        messages.push_back(message);
        return true;
    }
    std::vector<std::uint32_t> messages;
};

// A complete account; the Configure test blanks one field of a fresh copy at a time.
SipConfiguration Account() {
    SipConfiguration configuration;
    configuration.user = "1001";
    configuration.password = "2468";
    configuration.proxyHost = "127.0.0.1";
    return configuration;
}

std::unique_ptr<sip::StackEvent> Next(SipControl& control) {
    return control.Commands().Pop();
}

TEST(SipControl, ConfigureNeedsUserPinAndProxy) {
    SipControl control;
    // Member pointers let one loop blank each required field in turn while the other two stay
    // filled, so only the blanked field can cause the 2.
    for (auto clear :
         {&SipConfiguration::user, &SipConfiguration::password, &SipConfiguration::proxyHost}) {
        SipConfiguration incomplete = Account();
        incomplete.*clear = "";
        EXPECT_EQ(control.Configure(incomplete), 2);
        // A refused account leaves no configuration stored.
        EXPECT_FALSE(control.Configuration());
    }
    EXPECT_EQ(control.Configure(Account()), 0);
}

bool IsLowerHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(SipControl, MakeCallQueuesCommandOneWithARandomCallId) {
    // The clock is fixed, so a call id built only from the time would repeat; the two calls to one
    // number below must still get different ids.
    SipControl control([] { return std::int64_t{1700000000}; });
    EXPECT_EQ(control.MakeCall("5551234", 20010, 1), 4) << "no credentials yet";
    // A refused call queues nothing.
    EXPECT_EQ(control.Commands().Size(), 0u);

    control.Configure(Account());
    EXPECT_EQ(control.MakeCall("5551234", 20010, 1), 0);
    // Ports 0 and -5 both come out as 20000 in the second and third events.
    EXPECT_EQ(control.MakeCall("5551234", 0, 2), 0);
    EXPECT_EQ(control.MakeCall("5551234", -5, 2), 0);

    auto first = Next(control);
    EXPECT_EQ(first->kind, 1);
    EXPECT_EQ(first->text, "5551234");
    EXPECT_EQ(first->callId.size(), 32u);
    EXPECT_TRUE(IsLowerHex(first->callId)) << first->callId;
    EXPECT_NE(first->callId, platform::Md5Hex("170000000055512341001"
                                              "2468"))
        << "nothing of the time, the number or the PIN can be recovered from it";
    // numbers carries the RTP port and the last MakeCall argument; strings carries the configured
    // user and PIN with the command.
    EXPECT_EQ(first->numbers[0], 20010);
    EXPECT_EQ(first->numbers[1], 1);
    EXPECT_EQ(first->strings[0], "1001");
    EXPECT_EQ(first->strings[1], "2468");
    const auto second = Next(control);
    EXPECT_EQ(second->numbers[0], 20000) << "RTP port 0 becomes 20000";
    EXPECT_NE(second->callId, first->callId) << "two calls to one number in one second";
    EXPECT_EQ(Next(control)->numbers[0], 20000);
}

TEST(SipControl, EveryOperationQueuesItsCommandInOrder) {
    SipControl control;
    control.Configure(Account());
    control.SendDigit('7');
    control.SendDigit('*');
    control.SendDigit('#');
    control.SendDigit('x');  // not a key: nothing queued
    control.HangUp();
    control.SetSpeakerLevel(40);
    control.SetMicLevel(0);
    control.Register("1001,1002");
    control.Answer();
    control.Reject();
    control.UnregisterAll();

    struct Expected {
        int kind;
        int number;
        std::string text;
    };
    // Each row is the kind, first number and text of one queued event, in call order; the digits
    // come out as 7, 10 for '*' and 11 for '#', and 'x' has no row.
    const Expected expected[] = {{6, 7, ""},  {6, 10, ""}, {6, 11, ""},          {7, 0, ""},
                                 {8, 40, ""}, {9, 0, ""},  {10, 0, "1001,1002"}, {11, 0, ""},
                                 {12, 0, ""}, {13, 0, ""}};
    for (const auto& want : expected) {
        auto event = Next(control);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, want.kind);
        EXPECT_EQ(event->numbers[0], want.number) << want.kind;
        EXPECT_EQ(event->text, want.text) << want.kind;
        // Register carries the credentials the same way MakeCall does.
        if (want.kind == 10) {
            EXPECT_EQ(event->strings[0], "1001");
            EXPECT_EQ(event->strings[1], "2468");
        }
    }
    // An empty queue pops a null pointer, which also shows 'x' queued nothing.
    EXPECT_FALSE(Next(control));
}

TEST(SipControl, InitReportsATakenPortToTheWindow) {
    // Binding port 0 lets the system pick a free port, which this socket keeps holding so Init
    // must fail on it.
    auto taken = platform::UdpSocket::Bind({0, 0});
    ASSERT_TRUE(taken);
    RecordingPoster window;
    SipControl control;
    EXPECT_FALSE(control.Init(window, taken->LocalEndpoint()->port));
    EXPECT_EQ(window.messages, std::vector<std::uint32_t>{kSipPortFailed});
    // Port 0 fails as well and posts a second message.
    EXPECT_FALSE(control.Init(window, 0));
    EXPECT_EQ(window.messages.size(), 2u);

    SipControl free;
    // The probe finds a port that is free again once the probe is reset; a successful Init posts
    // nothing.
    auto probe = platform::UdpSocket::Bind({0, 0});
    const int port = probe->LocalEndpoint()->port;
    probe.reset();
    EXPECT_TRUE(free.Init(window, port));
    EXPECT_EQ(window.messages.size(), 2u);
}

TEST(SipControl, AdvertisesLoopbackForAProxyOnLoopback) {
    // A proxy on any 127 address, even with port 0, makes the control advertise 127.0.0.1.
    EXPECT_EQ(SipControl::LocalAddressTowards("127.0.0.1", 5060), "127.0.0.1");
    EXPECT_EQ(SipControl::LocalAddressTowards("127.1.2.3", 0), "127.0.0.1");
    EXPECT_EQ(SipControl::LocalAddressTowards("proxy.invalid", 5060), "127.0.0.1")
        << "not an address: nothing to route to";
}

}  // namespace
}  // namespace dialer::app
