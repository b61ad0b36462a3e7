// SipControl with its real transports, user agent and threads.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "app/SessionCodes.h"
#include "app/SipControl.h"
#include "app/StunNatProbe.h"
#include "language/LanguageTable.h"
#include "sip/SipTestSupport.h"
#include "support/StunTestServer.h"

namespace dialer::app {
namespace {

using namespace sip::testing;

// An account for the loopback proxy with RTP ports 20000 to 20010, using the SIP port the test
// chose.
SipConfiguration Account(int proxyPort, int localPort) {
    SipConfiguration configuration;
    configuration.user = "1001";
    configuration.password = "2468";
    configuration.proxyHost = "127.0.0.1";
    configuration.proxyPort = proxyPort;
    configuration.localPort = localPort;
    configuration.firstRtpPort = 20000;
    configuration.lastRtpPort = 20010;
    configuration.audioDeviceIndex = -1;
    return configuration;
}

int FreePort() {
    return LoopbackPeer().Port();  // free again once the peer is gone
}

std::string Invite(const std::string& callId) {
    std::string text =
        "INVITE sip:1001@127.0.0.1 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK" +
        callId +
        "\r\n"
        "From: <sip:5551234@127.0.0.1>;tag=far\r\n"
        "To: <sip:1001@127.0.0.1>\r\n"
        "Call-ID: " +
        callId +
        "@127.0.0.1\r\n"
        "CSeq: 1 INVITE\r\n"
        "Content-Length: 0\r\n\r\n";
    return text;
}

class SipStackTest : public ::testing::Test {
protected:
    // The stack shows socket errors through the language table, so the texts it looks up are set
    // to known strings that the alert checks compare against.
    SipStackTest() {
        auto& texts = language::LanguageTable::Instance();
        texts.Set("APP_NAME", "Dialer");
        texts.Set("IDS_SOCK_WSAEADDRINUSE_ERR", "Port in use");
        texts.Set("IDS_SOCK_WSAEINVAL_ERR", "Invalid port");
    }

    // Handlers write to log and alerts are recorded, so what the stack did is read back from them.
    sip::UserAgentServices Recording() {
        sip::UserAgentServices services;
        services.alerts = &alerts;
        services.makeHandlers = [this](sip::SipUserAgent&) { return RecordingHandlers(log); };
        return services;
    }

    // The message ids posted to the window, without their parameters.
    std::vector<std::uint32_t> Posted() const {
        std::vector<std::uint32_t> messages;
        for (const auto& [message, parameter] : window.posts.Items()) {
            messages.push_back(message);
        }
        return messages;
    }

    // proxy is a UDP peer on loopback that plays the SIP proxy in every test of the fixture.
    RecordingPoster window;
    RecordingAlerts alerts;
    HandlerLog log;
    LoopbackPeer proxy;
};

TEST_F(SipStackTest, InitAndConfigureStartTheStackOnTheLocalPort) {
    SipControl control({}, Recording());
    const int port = FreePort();
    ASSERT_TRUE(control.Init(window, port));
    // Init alone binds the transport; Configure then starts the worker and receiving.
    EXPECT_EQ(control.Transport()->LocalPort(), port);
    ASSERT_EQ(control.Configure(Account(proxy.Port(), port)), 0);
    EXPECT_TRUE(control.UserAgent()->WorkerRunning());
    EXPECT_TRUE(control.Transport()->Receiving());

    const sip::StackSettings settings = control.UserAgent()->Settings();
    EXPECT_EQ(settings.endpoints.localAddress, "127.0.0.1") << "the proxy is on loopback";
    EXPECT_EQ(settings.endpoints.localSipPort, port);
    EXPECT_EQ(settings.endpoints.proxyPort, proxy.Port());

    // RTP port 0; the handler logs the call as place-call with its number.
    EXPECT_EQ(control.MakeCall("5551234", 0, 1), 0);
    ASSERT_TRUE(proxy.Send(Invite("s1"), port));
    // Both lines are written by the worker thread, so the test polls for them.
    EXPECT_TRUE(WaitUntil([&] { return log.lines.Size() == 2; }));
    EXPECT_EQ(log.lines.Items(),
              (std::vector<std::string>{"place-call 5551234", "invite s1 from 127.0.0.1"}));
    EXPECT_TRUE(alerts.shown.Items().empty());
    // A working stack neither alerts nor posts to the window.
    EXPECT_TRUE(Posted().empty());
}

// A STUN server that never answers keeps the NAT test running for its full length; the
// window's event loop turns all along, and the REGISTER asked for at once waits for it.
TEST_F(SipStackTest, TheWindowNeverWaitsForTheNatTestButTheRegisterDoes) {
    using Clock = std::chrono::steady_clock;
    LoopbackPeer silentStun;  // bound, never read
    StunNatProbe probe;
    sip::UserAgentServices services;
    services.alerts = &alerts;
    services.natProbe = &probe;
    SipControl control({}, services);
    const int port = FreePort();
    ASSERT_TRUE(control.Init(window, port));
    SipConfiguration configuration = Account(proxy.Port(), port);
    // A free pair, because the NAT test holds the first RTP ports while it runs.
    configuration.firstRtpPort = test::FreeUdpPortPair();
    configuration.lastRtpPort = configuration.firstRtpPort + 10;
    configuration.stunOn = 1;
    configuration.stunServer = "127.0.0.1";
    configuration.stunServerPort = silentStun.Port();

    int argc = 1;
    char name[] = "sip_stack_test";
    char* argv[] = {name, nullptr};
    // The timers need a Qt event loop, which exec runs until quit is called.
    QCoreApplication application(argc, argv);
    const Clock::time_point deadline = Clock::now() + 15s;
    Clock::time_point lastTick;
    Clock::duration configureTook{};
    Clock::duration longestGap{};
    int ticksWhilePending = 0;
    std::optional<std::string> registerSent;
    bool sentWhilePending = false;
    QTimer ticker;
    // Every 10 ms this records the longest gap between ticks, checks whether the proxy got a
    // REGISTER and whether the NAT test still runs, and ends the loop on a REGISTER or once 15
    // seconds pass.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        // Read before asking whether the test runs: a REGISTER seen first and the test
        // still running means it did not wait.
        registerSent = proxy.Receive(0ms);
        const bool pending = control.UserAgent()->NatTestPending();
        ticksWhilePending += pending ? 1 : 0;
        sentWhilePending = sentWhilePending || (registerSent && pending);
        if (registerSent || now > deadline) {
            QCoreApplication::quit();
        }
    });
    // Configure and Register run inside the loop, so their time is measured on the window's
    // thread, and the ticker starts only after they return.
    QTimer::singleShot(0, [&] {
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(control.Configure(configuration), 0);
        control.Register("1001");
        lastTick = Clock::now();
        configureTook = lastTick - start;
        ticker.start(10);
    });
    QCoreApplication::exec();

    EXPECT_LT(configureTook, 200ms) << "a silent server holds the test for over a second";
    EXPECT_LT(longestGap, 300ms);
    // At 10 ms a tick, 20 pending ticks mean the NAT test ran for about 200 ms or more while the
    // loop kept turning.
    EXPECT_GE(ticksWhilePending, 20);
    ASSERT_TRUE(registerSent) << "the REGISTER goes once the test has ended";
    EXPECT_FALSE(sentWhilePending);
    // The silent server never answers, so the NAT type stays unknown.
    EXPECT_EQ(control.UserAgent()->Settings().natType, sip::kNatTypeUnknown) << "blocked";
}

// With STUN on, the INVITE's SDP carries the mapping of the call's own RTP port (held and
// asked ahead of the call), and the port is free for the call's media once it has left.
TEST_F(SipStackTest, TheInviteCarriesTheMappingOfTheCallsOwnPort) {
    test::StunTestServer stun("symmetric");
    StunNatProbe probe;
    sip::UserAgentServices services;
    services.alerts = &alerts;
    services.natProbe = &probe;
    // Calls get media that writes to log, so the call can be placed with audio device 0.
    services.makeMedia = [this] { return std::make_unique<RecordingMedia>(log); };
    SipControl control({}, services);
    const int port = FreePort();
    ASSERT_TRUE(control.Init(window, port));
    SipConfiguration configuration = Account(proxy.Port(), port);
    configuration.audioDeviceIndex = 0;
    // The NAT test takes the first pair; the call the one after it, which must be free too.
    std::uint16_t first = 0;
    // Looks for a pair whose following pair is free too: the NAT test takes first and first+1, the
    // call first+2 and first+3. Both Bind results are temporaries that close at the end of the
    // condition, so the ports are free again. Keeping candidate below 65000 keeps first+10 within
    // range.
    for (int attempt = 0; attempt < 50 && first == 0; ++attempt) {
        const std::uint16_t candidate = test::FreeUdpPortPair();
        const std::uint16_t next = candidate + 2;
        if (candidate < 65000 && platform::UdpSocket::Bind({0, next}) &&
            platform::UdpSocket::Bind({0, static_cast<std::uint16_t>(next + 1)})) {
            first = candidate;
        }
    }
    ASSERT_NE(first, 0);
    configuration.firstRtpPort = first;
    configuration.lastRtpPort = first + 10;
    configuration.stunOn = 1;
    configuration.stunServer = stun.Name();
    ASSERT_EQ(control.Configure(configuration), 0);
    EXPECT_EQ(control.MakeCall("5551234", 0, 1), 0);
    // The INVITE leaves only after the call's port was queried, so waiting for it is enough.
    const std::optional<std::string> invite = proxy.Receive(5s);
    ASSERT_TRUE(invite);

    const int callPort = control.UserAgent()->Settings().currentRtpPort;
    // The call took the second pair, two above the NAT test's first port.
    EXPECT_EQ(callPort, first + 2);
    // Querying the call's port again from here works only once the call has released that socket,
    // and it returns the mapping the server gives that port.
    const std::optional<platform::UdpEndpoint> mapped =
        nat::QueryMappedPort(stun.Name(), 3478, callPort);
    ASSERT_TRUE(mapped) << "the call's port is free again";
    EXPECT_EQ(mapped->AddressText(), "127.0.0.3") << "translated";
    // The SDP connection line and audio port must be the mapped ones, not the local address and
    // port.
    EXPECT_NE(invite->find("\r\nc=IN IP4 127.0.0.3\r\n"), std::string::npos) << *invite;
    EXPECT_NE(invite->find("\r\nm=audio " + std::to_string(mapped->port) + " "), std::string::npos)
        << *invite;
}

TEST_F(SipStackTest, ConfigureMovesTheSipPortAndKeepsItWhenTheNewOneIsTaken) {
    SipControl control({}, Recording());
    ASSERT_TRUE(control.Init(window, FreePort()));
    // The first Configure uses the port Init bound, so nothing moves yet.
    ASSERT_EQ(control.Configure(Account(proxy.Port(), control.Transport()->LocalPort())), 0);

    const int moved = FreePort();
    // A new localPort rebinds the transport and updates the user agent's settings.
    ASSERT_EQ(control.Configure(Account(proxy.Port(), moved)), 0);
    EXPECT_EQ(control.Transport()->LocalPort(), moved);
    EXPECT_EQ(control.UserAgent()->Settings().endpoints.localSipPort, moved);
    // An INVITE to the new port that reaches the handler shows the stack listens there.
    ASSERT_TRUE(proxy.Send(Invite("m1"), moved));
    ASSERT_TRUE(WaitUntil([&] { return log.lines.Size() == 1; }));

    const LoopbackPeer taken;
    // A taken port makes Configure return 3, show the socket error once and post the port failure,
    // while the transport stays on the previous port, as the second INVITE shows.
    EXPECT_EQ(control.Configure(Account(proxy.Port(), taken.Port())), 3);
    EXPECT_EQ(Posted(), std::vector<std::uint32_t>{kSipPortFailed});
    ASSERT_EQ(alerts.shown.Size(), 1u);
    EXPECT_EQ(alerts.shown.Items()[0],
              (std::pair<std::string, std::string>{"Port in use", "Dialer"}));
    EXPECT_EQ(control.Transport()->LocalPort(), moved);
    ASSERT_TRUE(proxy.Send(Invite("m2"), moved));
    EXPECT_TRUE(WaitUntil([&] { return log.lines.Size() == 2; })) << "still on the old port";
}

TEST_F(SipStackTest, InitShowsTheSocketErrorThenPostsThePortFailure) {
    const LoopbackPeer taken;
    struct Case {
        int port;
        const char* text;
    };
    // A taken port, port 0 and a port above 65535 each fail Init with exactly one alert, whose
    // text comes from the table set in the fixture, and exactly one post.
    for (const Case& c : {Case{taken.Port(), "Port in use"}, Case{0, "Invalid port"},
                          Case{70000, "Invalid port"}}) {
        RecordingAlerts shown;
        RecordingPoster poster;
        sip::UserAgentServices services;
        services.alerts = &shown;
        SipControl control({}, services);
        EXPECT_FALSE(control.Init(poster, c.port)) << c.port;
        // A failed Init leaves no user agent.
        EXPECT_FALSE(control.UserAgent());
        ASSERT_EQ(shown.shown.Size(), 1u) << c.port;
        EXPECT_EQ(shown.shown.Items()[0].first, c.text);
        ASSERT_EQ(poster.posts.Size(), 1u);
        EXPECT_EQ(poster.posts.Items()[0].first, kSipPortFailed);
    }
}

TEST_F(SipStackTest, WithTheStandInsAPlacedCallEndsLocally) {
    SipControl control;  // production wiring: calls are not built yet
    const int port = FreePort();
    ASSERT_TRUE(control.Init(window, port));
    ASSERT_EQ(control.Configure(Account(proxy.Port(), port)), 0);
    EXPECT_EQ(control.MakeCall("5551234", 0, 1), 0);
    // The default services end the placed call without sending anything and report it to the
    // window as a session event.
    ASSERT_TRUE(WaitUntil([&] { return window.posts.Size() == 1; }));
    EXPECT_EQ(window.posts.Items()[0],
              (std::pair<std::uint32_t, std::uint64_t>{kSessionEvent, kEventEndedLocally}));
    EXPECT_FALSE(proxy.Receive(50ms)) << "nothing was sent for it";
}

// The window's loop may end right after Hang up: whether the worker takes the commands
// before the stop or the stop drains them, each ending command is carried out once. (That
// a stopping stack starts no held registration is a test of the user agent.)
TEST_F(SipStackTest, StoppingCarriesOutTheQueuedEndingCommandsOnce) {
    {
        // The block's end destroys the control, stopping the worker while commands may still be
        // queued.
        SipControl control({}, Recording());
        const int port = FreePort();
        ASSERT_TRUE(control.Init(window, port));
        ASSERT_EQ(control.Configure(Account(proxy.Port(), port)), 0);
        // Ten speaker commands are queued ahead of the ending ones, so the ending ones can still
        // be waiting when the stop comes.
        for (int level = 0; level < 10; ++level) {
            control.SetSpeakerLevel(level);
        }
        control.HangUp();
        control.Reject();
        control.UnregisterAll();
    }
    // The control is gone, so log holds everything the worker and the stop carried out.
    const std::vector<std::string> handled = log.lines.Items();
    for (const char* ending : {"hang-up", "reject", "unregister-all"}) {
        EXPECT_EQ(std::count(handled.begin(), handled.end(), ending), 1) << ending;
    }
}

TEST_F(SipStackTest, GetCallerCopiesTheIncomingCallerOutOfTheUserAgent) {
    SipControl control({}, Recording());
    EXPECT_EQ(control.GetCaller().callId, "") << "no stack yet";
    ASSERT_TRUE(control.Init(window, FreePort()));
    // The fields go in as called number, display name, caller number and call id, as the checks
    // below read them back.
    control.UserAgent()->SetCaller({"5551000", "\"Bob\"", "5551234", "in1"});
    const CallerInfo caller = control.GetCaller();
    EXPECT_EQ(caller.callerNumber, "5551234");
    EXPECT_EQ(caller.displayName, "\"Bob\"");
    EXPECT_EQ(caller.callId, "in1");
    EXPECT_EQ(caller.calledNumber, "5551000");
}

}  // namespace
}  // namespace dialer::app
