/*
 * Tests SipUserAgent as the dispatcher between the received and command queues, the timer queue
 * and the recording handlers, together with its NAT-test, RTP-port, keep-alive and relay logic.
 * The fixture opens a real transport, builds the agent with a FakeClock, an optional NAT probe and
 * recording media and handlers, and feeds it by pushing datagrams and commands straight into its
 * queues. Most tests drive single passes with PumpOnce or RunUntilIdle and compare the handler
 * log; some start the worker thread and wait for its effects. Timers reach the agent only after
 * Timers().RunPass() moves them to the fired list, either in the test or on the timer thread.
 */
#include <gtest/gtest.h>

#include "sip/SipTestSupport.h"
#include "sip/SipUserAgent.h"

namespace dialer::sip {
namespace {

using namespace testing;

std::string Request(const std::string& method, const std::string& callId) {
    return method +
           " sip:5551000@127.0.0.1:5062 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bK" +
           callId +
           "\r\n"
           "From: <sip:5551234@127.0.0.2>;tag=far\r\n"
           "To: <sip:5551000@127.0.0.1>\r\n"
           "Call-ID: " +
           callId +
           "@127.0.0.2\r\n"
           "CSeq: 1 " +
           method +
           "\r\n"
           "Content-Length: 0\r\n\r\n";
}

std::string Response(const std::string& statusLine, const std::string& callId) {
    return statusLine +
           "\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK" +
           callId +
           "\r\n"
           "From: <sip:1001@127.0.0.2>;tag=near\r\n"
           "To: <sip:1001@127.0.0.2>;tag=far\r\n"
           "Call-ID: " +
           callId +
           "@127.0.0.1\r\n"
           "CSeq: 1 INVITE\r\n"
           "Content-Length: 0\r\n\r\n";
}

class UserAgentTest : public ::testing::Test {
protected:
    // Opened before Start so the agent is built around a bound transport whose LocalPort the tests
    // can read.
    void SetUp() override { ASSERT_EQ(transport.Open(), 0); }

    void Start(NatTypeProbe* probe = nullptr,
               std::chrono::milliseconds idleWait = kWorkerIdleWait) {
        UserAgentServices services;
        services.idleWait = idleWait;
        services.clock = clock.Function();
        services.natProbe = probe;
        // Every media session and handler set the agent makes writes into the shared log, so a
        // rebuilt media session shows up as a new media-init line.
        services.makeMedia = [this] { return std::make_unique<RecordingMedia>(log); };
        services.makeHandlers = [this](SipUserAgent&) { return RecordingHandlers(log); };
        agent = std::make_unique<SipUserAgent>(received, commands, transport, window, services);
    }

    void Receive(std::string text, Received kind = Received::Datagram) {
        auto datagram = std::make_unique<StackEvent>();
        datagram->kind = static_cast<int>(kind);
        datagram->text = std::move(text);
        datagram->sourceAddress = "127.0.0.2";
        // 65010 lies in the high range that starts at 65001, matching the kind the transport would
        // give such a datagram.
        datagram->sourcePort = kind == Received::Datagram ? 5060 : 65010;
        received.Push(std::move(datagram));
    }

    void Command(sip::Command command, std::string text = {}, int number = 0) {
        auto event = std::make_unique<StackEvent>();
        event->kind = static_cast<int>(command);
        event->text = std::move(text);
        // Only the first number is set; digit and level commands read it.
        event->numbers[0] = number;
        commands.Push(std::move(event));
    }

    // What the handlers saw during one pass.
    std::vector<std::string> Pass() {
        // Lines are counted before the pass and sliced after it, so only this pass's lines are
        // returned; no other thread may write the log meanwhile.
        const std::size_t before = log.lines.Size();
        agent->PumpOnce();
        const auto lines = log.lines.Items();
        return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
    }

    SipConfiguration Configuration(int proxyPort) {
        SipConfiguration configuration;
        configuration.proxyHost = "127.0.0.1";
        configuration.proxyPort = proxyPort;
        configuration.firstRtpPort = 20000;
        configuration.lastRtpPort = 20010;
        configuration.codecIndex = 1;
        configuration.audioDeviceName = "Speakers";
        configuration.audioDeviceIndex = 2;
        return configuration;
    }

    SipConfiguration WithStun(int proxyPort) {
        SipConfiguration configuration = Configuration(proxyPort);
        configuration.stunOn = 1;
        configuration.stunServer = "127.0.0.1";
        configuration.stunServerPort = 3478;
        return configuration;
    }

    // A bound of 1000 lets the burst test queue its 501 datagrams without drops.
    EventQueue received{1000};
    EventQueue commands;
    // Receive pushes straight into the received queue, so the transport's 200-byte minimum only
    // filters datagrams arriving on its socket.
    SipTransport transport{{kLoopback, 0, 200}, &received, nullptr};
    RecordingPoster window;
    HandlerLog log;
    FakeClock clock;
    std::unique_ptr<SipUserAgent> agent;
};

using Lines = std::vector<std::string>;

TEST_F(UserAgentTest, DispatchesRequestsByMethodAndDropsTheOthersUnanswered) {
    Start();
    // Only INVITE, BYE, CANCEL, NOTIFY and ACK reach a handler; the other methods, and a lowercase
    // INVITE, produce no line and no window post.
    const std::pair<std::string, Lines> table[] = {
        {"INVITE", {"invite INVITE from 127.0.0.2"}},
        {"BYE", {"bye BYE from 127.0.0.2"}},
        {"CANCEL", {"cancel CANCEL from 127.0.0.2"}},
        {"NOTIFY", {"notify NOTIFY"}},
        {"OPTIONS", {}},
        {"INFO", {}},
        {"ACK", {"ack ACK from 127.0.0.2"}},
        {"REGISTER", {}},
        {"SUBSCRIBE", {}},
        {"invite", {}},
    };
    for (const auto& [method, expected] : table) {
        Receive(Request(method, method));
        EXPECT_EQ(Pass(), expected) << method;
    }
    EXPECT_EQ(window.posts.Size(), 0u);
}

TEST_F(UserAgentTest, DispatchesResponsesToTheRegistrationOrTheCallHandler) {
    Start();
    // Recording r1 as a registration Call-ID is what sends its responses to the registration
    // handler.
    agent->WithRegistrations([](CallMap& registrations) { registrations["r1"].callId = "r1"; });
    const std::pair<std::string, Lines> table[] = {
        {Response("SIP/2.0 180 Ringing", "c1"), {"call-response 180 c1"}},
        {Response("SIP/2.0 486 Busy Here", "c1"), {"call-response 486 c1"}},
        {Response("SIP/2.0 200 OK", "r1"), {"registration-response 200 r1"}},
        {Response("SIP/2.0 401 Unauthorized", "r1"), {"registration-response 401 r1"}},
        {Response("SIP/2.0 700 Beyond", "c1"), {}},
        {Response("SIP/2.0 099 Below", "c1"), {}},
    };
    for (const auto& [text, expected] : table) {
        Receive(text);
        EXPECT_EQ(Pass(), expected) << text.substr(0, text.find('\r'));
    }
}

TEST_F(UserAgentTest, TextThatIsNoSipReachesTheWindowOnlyFromAHighPort) {
    Start();
    // Non-SIP text from an ordinary port is dropped and not kept for TakeRawText.
    Receive("GET-BALANCE 5551000", Received::Datagram);
    EXPECT_EQ(Pass(), Lines{});
    EXPECT_EQ(window.posts.Size(), 0u) << "dropped silently";
    EXPECT_EQ(agent->TakeRawText(), "");

    Receive("GET-BALANCE 5551000", Received::HighPortDatagram);
    EXPECT_EQ(Pass(), Lines{});
    const auto posts = window.posts.Items();
    ASSERT_EQ(posts.size(), 1u);
    // The window receives message 1077 with first parameter 0 and fetches the text itself through
    // TakeRawText.
    EXPECT_EQ(posts[0].first, 1077u);
    EXPECT_EQ(posts[0].second, 0u);
    EXPECT_EQ(agent->TakeRawText(), "GET-BALANCE 5551000");
    EXPECT_EQ(agent->TakeRawText(), "") << "reading empties it";

    Receive(Request("OPTIONS", "o1"), Received::HighPortDatagram);
    agent->PumpOnce();
    EXPECT_EQ(window.posts.Size(), 1u) << "SIP from a high port is SIP";
}

TEST_F(UserAgentTest, EachPassTakesOneCommandOneDatagramAndOneTimer) {
    Start();
    Command(Command::Register, "1001,1002");
    Command(Command::HangUp);
    Receive(Request("INVITE", "i1"));
    Receive(Request("BYE", "b1"));
    // Both timers are due at once; two RunPass calls are made because the first pass fires only
    // one.
    for (const auto kind : {Timer::Retransmission, Timer::RegisterResend}) {
        auto timer = std::make_unique<StackEvent>();
        timer->kind = static_cast<int>(kind);
        agent->Schedule(std::move(timer), 0);
    }
    agent->Timers().RunPass();
    agent->Timers().RunPass();  // both fired now (the timer thread may have helped)

    // Each pass takes one item from each source, in the order command, datagram, timer, so two of
    // each spread over two passes.
    EXPECT_EQ(Pass(), (Lines{"register 1001,1002", "invite i1 from 127.0.0.2", "call-timer 5"}));
    EXPECT_EQ(Pass(), (Lines{"hang-up", "bye b1 from 127.0.0.2", "registration-timer 10"}));
    EXPECT_EQ(Pass(), Lines{});
}

TEST_F(UserAgentTest, CommandsAndTimersReachTheirHandlers) {
    Start();
    Command(Command::PlaceCall, "5551234");
    Command(Command::SendDigit, {}, 10);
    Command(Command::SpeakerLevel, {}, 40);
    Command(Command::MicrophoneLevel, {}, 0);
    Command(Command::Answer);
    Command(Command::Reject);
    Command(Command::UnregisterAll);
    // Kind 99 is no known command and is dropped without a line, which is why eight passes yield
    // seven lines.
    Command(static_cast<sip::Command>(99));
    Lines seen;
    for (int pass = 0; pass < 8; ++pass) {
        const Lines lines = Pass();
        seen.insert(seen.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(seen, (Lines{"place-call 5551234", "digit 10", "speaker 40", "microphone 0", "answer",
                           "reject", "unregister-all"}));

    for (const auto kind : {Timer::NoAnswer, Timer::RepeatCancel, Timer::RegistrationRefresh,
                            Timer::DeleteRegistration}) {
        auto timer = std::make_unique<StackEvent>();
        timer->kind = static_cast<int>(kind);
        agent->Schedule(std::move(timer), 0);
        // Running a timer pass inside the wait makes the timer fire however the timer thread
        // interleaves; the loop stops at the first pass that logs something.
        ASSERT_TRUE(WaitUntil([&] {
            agent->Timers().RunPass();
            return !Pass().empty();
        }));
        // NoAnswer and RepeatCancel go to the call handler and the two registration kinds to the
        // registration handler, each logged with its numeric kind.
        EXPECT_EQ(log.lines.Items().back(),
                  (kind == Timer::NoAnswer || kind == Timer::RepeatCancel ? "call-timer "
                                                                          : "registration-timer ") +
                      std::to_string(static_cast<int>(kind)));
    }
}

TEST_F(UserAgentTest, KeepAliveSendsAnEmptyDatagramToTheProxyEvery35Seconds) {
    Start();
    LoopbackPeer proxy;
    agent->Configure(Configuration(proxy.Port()), "127.0.0.1");
    // Two rounds show the keep-alive repeats, each one due kKeepAliveSeconds after the previous.
    for (int round = 0; round < 2; ++round) {
        agent->Timers().RunPass();
        agent->PumpOnce();
        EXPECT_FALSE(proxy.Receive(0ms)) << "not yet due";
        clock.Advance(SipUserAgent::kKeepAliveSeconds);
        std::optional<std::string> keepAlive;
        ASSERT_TRUE(WaitUntil([&] {
            agent->Timers().RunPass();
            agent->PumpOnce();
            keepAlive = proxy.Receive(0ms);
            return keepAlive.has_value();
        }));
        // The keep-alive is an empty datagram, read as an empty string.
        EXPECT_EQ(*keepAlive, "") << "round " << round;
    }
}

TEST_F(UserAgentTest, ConfigureKeepsTheSettingsRebuildsTheMediaAndRunsTheNatTest) {
    FixedNatProbe probe(1);
    Start(&probe);
    SipConfiguration configuration = WithStun(5070);
    agent->Configure(configuration, "127.0.0.1");
    // Configure starts the NAT test and returns; the result lands later, so the test waits before
    // reading the settings.
    ASSERT_TRUE(WaitUntil([&] { return !agent->NatTestPending(); }));

    StackSettings settings = agent->Settings();
    EXPECT_EQ(settings.endpoints.localAddress, "127.0.0.1");
    EXPECT_EQ(settings.endpoints.localSipPort, transport.LocalPort());
    EXPECT_EQ(settings.endpoints.proxyHost, "127.0.0.1");
    EXPECT_EQ(settings.endpoints.proxyPort, 5070);
    EXPECT_EQ(settings.codecIndex, 1);
    EXPECT_EQ(settings.currentRtpPort, 20000);
    EXPECT_EQ(settings.natType, 1);
    EXPECT_TRUE(settings.soundReady);
    // The test runs from the first RTP port, 20000.
    EXPECT_EQ(probe.calls.Items(), Lines{"127.0.0.1:3478 from 20000"});
    EXPECT_EQ(log.lines.Items(), Lines{"media-init Speakers 2"});

    configuration.stunOn = 0;
    configuration.audioDeviceIndex = -1;  // no device chosen: the media session stays
    agent->Configure(configuration, "127.0.0.1");
    settings = agent->Settings();
    EXPECT_EQ(settings.natType, kNatTypeUnknown) << "STUN off";
    // With STUN off no new test runs and natType falls back to unknown; the unchanged log shows
    // the media session was not rebuilt.
    EXPECT_EQ(probe.calls.Size(), 1u);
    EXPECT_EQ(log.lines.Size(), 1u);
}

TEST_F(UserAgentTest, WithoutATestTheNatTypeStaysUnknown) {
    Start();  // the stand-in that runs no test
    SipConfiguration configuration = Configuration(5070);
    configuration.stunOn = 1;
    agent->Configure(configuration, "127.0.0.1");
    EXPECT_EQ(agent->Settings().natType, kNatTypeUnknown);
    // Without a probe MapMediaPort reports that no look-up ran.
    EXPECT_FALSE(agent->MapMediaPort(20002).ran);
}

TEST_F(UserAgentTest, RegistersWaitForTheNatTestOtherCommandsDoNot) {
    FixedNatProbe probe(2);
    probe.Hold();
    Start(&probe);
    SipConfiguration configuration = WithStun(5070);
    agent->Configure(configuration, "127.0.0.1");  // returns while the test runs
    EXPECT_TRUE(agent->NatTestPending());
    EXPECT_EQ(agent->Settings().natType, kNatTypeUnknown);

    Command(Command::Register, "1001");
    Command(Command::HangUp);
    Command(Command::UnregisterAll);  // keeps its place behind the held REGISTER
    // The registration refresh timer is held like REGISTER, while the NoAnswer timer fires at once
    // and logs as call-timer 6.
    for (const auto kind : {Timer::RegistrationRefresh, Timer::NoAnswer}) {
        auto timer = std::make_unique<StackEvent>();
        timer->kind = static_cast<int>(kind);
        agent->Schedule(std::move(timer), 0);
    }
    agent->Timers().RunPass();
    agent->Timers().RunPass();
    agent->RunUntilIdle();
    // Only the HangUp and the call timer ran while the test was held.
    EXPECT_EQ(log.lines.Items(), (Lines{"media-init Speakers 2", "hang-up", "call-timer 6"}));

    probe.Release();
    ASSERT_TRUE(WaitUntil([&] { return !agent->NatTestPending(); }));
    EXPECT_EQ(agent->Settings().natType, 2);
    Command(Command::Register, "1002");
    agent->RunUntilIdle();
    // After the release the held work runs in its original order: register 1001, the refresh
    // timer, unregister-all, then the newly queued register 1002.
    EXPECT_EQ(log.lines.Items(),
              (Lines{"media-init Speakers 2", "hang-up", "call-timer 6", "register 1001",
                     "registration-timer 11", "unregister-all", "register 1002"}));

    // A new configuration cancels a test still running; its late result does not count.
    probe.Hold();
    // Configuring with STUN on starts a held test; the second Configure with STUN off cancels it,
    // so nothing is pending and the next REGISTER runs at once.
    agent->Configure(configuration, "127.0.0.1");
    configuration.stunOn = 0;
    agent->Configure(configuration, "127.0.0.1");
    EXPECT_FALSE(agent->NatTestPending());
    Command(Command::Register, "1003");
    agent->RunUntilIdle();
    EXPECT_EQ(log.lines.Items().back(), "register 1003");
    agent.reset();  // ends with the held test cancelled, not waited for
}

TEST_F(UserAgentTest, AtStopAnUnregisterHeldForTheNatTestIsStillSent) {
    FixedNatProbe probe(2);
    probe.Hold();  // never released: the stop cancels the test
    Start(&probe);
    agent->StartWorker();
    agent->Configure(WithStun(5070), "127.0.0.1");
    Command(Command::Register, "1001");
    Command(Command::UnregisterAll);
    // Once the worker has taken both commands they wait behind the NAT test; destroying the agent
    // then sends only the held unregister.
    ASSERT_TRUE(WaitUntil([&] { return commands.Size() == 0; }));
    agent.reset();
    EXPECT_EQ(log.lines.Items(), (Lines{"media-init Speakers 2", "unregister-all"}))
        << "nothing new is registered at stop";
}

TEST_F(UserAgentTest, ACallKeepsTheNatTypeUnlessItsMappingContradictsTheTest) {
    struct Case {
        const char* name;
        NatProbeResult answer;
        bool contradicts;
    };
    const Case cases[] = {
        {"same translation", {true, kNatTypeUnknown, "127.0.0.9", 30002, true}, false},
        {"no answer", {true, kNatTypeUnknown, "", 0, false}, true},
        {"no translation", {true, kNatTypeUnknown, "127.0.0.1", 20002, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedNatProbe probe(3);  // a mapping of 127.0.0.9 with translation
        Start(&probe);
        SipConfiguration configuration = WithStun(5070);
        agent->Configure(configuration, "127.0.0.1");
        ASSERT_TRUE(WaitUntil([&] { return !agent->NatTestPending(); }));
        // Held before the look-up, so a full test restarted by a contradiction blocks and is still
        // pending when checked.
        probe.Hold();
        probe.mapping = c.answer;

        const NatProbeResult mapped = agent->MapMediaPort(20002);
        EXPECT_EQ(mapped.mappedAddress, c.answer.mappedAddress);
        EXPECT_EQ(mapped.mappedPort, c.answer.mappedPort);
        // A matching translation keeps type 3; no answer or an untranslated port resets the type
        // to unknown and starts a new full test.
        EXPECT_EQ(mapped.natType, c.contradicts ? kNatTypeUnknown : 3);
        EXPECT_EQ(agent->NatTestPending(), c.contradicts);
        Lines expected{"127.0.0.1:3478 from 20000", "map 127.0.0.1:3478 from 20002"};
        if (c.contradicts) {  // the full test again, from a port other than the call's
            expected.push_back("127.0.0.1:3478 from 0");
            EXPECT_TRUE(WaitUntil([&] { return probe.calls.Size() == 3; }));
        }
        EXPECT_EQ(probe.calls.Items(), expected);
        // Destroying the agent cancels the held probe, so the next case starts with a fresh one.
        agent.reset();
    }
}

// The worker, when idle, holds the port the next call will take and sends its look-up:
// after a configuration and after each call; with STUN off it lets go.
TEST_F(UserAgentTest, TheNextCallsPortIsPreparedWhenTheWorkerIsIdle) {
    FixedNatProbe probe(1);
    Start(&probe);
    SipConfiguration configuration = WithStun(5070);
    configuration.vpnRelayPort = 20004;  // never an RTP port, nor the one after it
    agent->Configure(configuration, "127.0.0.1");
    // The idle worker prepares 20002, the port the next call will take, once; the second idle run
    // adds nothing.
    agent->RunUntilIdle();
    agent->RunUntilIdle();  // nothing new to prepare
    EXPECT_EQ(probe.prepared.Items(), Lines{"127.0.0.1:3478 from 20002"});

    // Each call takes the port prepared for it, past the relay's and round the range.
    for (const int port : {20002, 20006, 20008, 20010, 20000}) {
        EXPECT_EQ(probe.prepared.Items().back(), "127.0.0.1:3478 from " + std::to_string(port));
        // NextRtpPort hands out the prepared port: 20002, then 20006 past the relay's 20004,
        // 20008, 20010, then 20000 after wrapping at the last port.
        EXPECT_EQ(agent->NextRtpPort(), port);
        const std::size_t prepared = probe.prepared.Size();
        agent->MapMediaPort(port);
        agent->RunUntilIdle();
        EXPECT_EQ(probe.prepared.Size(), prepared) << "nothing while the call is set up";
        // PrepareMediaPortWhenIdle re-arms preparation, so the next idle run prepares the port
        // after the one just used.
        agent->PrepareMediaPortWhenIdle();  // the call is over
        agent->RunUntilIdle();
    }
    EXPECT_EQ(probe.prepared.Items().back(), "127.0.0.1:3478 from 20002");
    // One preparation after configuring plus one after each of the five calls makes six.
    EXPECT_EQ(probe.prepared.Size(), 6u);

    configuration.stunOn = 0;
    // With STUN off the idle worker prepares port 0, which releases the held port.
    agent->Configure(configuration, "127.0.0.1");
    agent->RunUntilIdle();
    EXPECT_EQ(probe.prepared.Items().back(), "127.0.0.1:3478 from 0") << "let go";
}

TEST_F(UserAgentTest, ABurstIsDrainedInOneWakeUpKeepingTheOrderOfEachPass) {
    Start();
    for (int n = 0; n < 3; ++n) {
        Command(Command::Answer);
    }
    // The 500 OPTIONS are dropped without a handler line but still take one datagram slot per
    // pass.
    for (int n = 0; n < 500; ++n) {
        Receive(Request("OPTIONS", "o" + std::to_string(n)));
    }
    Receive(Request("BYE", "last"));
    auto timer = std::make_unique<StackEvent>();
    timer->kind = static_cast<int>(Timer::NoAnswer);
    agent->Schedule(std::move(timer), 0);
    agent->Timers().RunPass();

    // The result matches the 501 datagrams, one taken per pass; a second call finds nothing and
    // returns 0.
    EXPECT_EQ(agent->RunUntilIdle(), 501u);
    EXPECT_EQ(received.Size(), 0u);
    EXPECT_EQ(commands.Size(), 0u);
    // Pass 1: command, datagram (dropped OPTIONS), timer; passes 2 and 3: commands only.
    EXPECT_EQ(log.lines.Items(),
              (Lines{"answer", "call-timer 6", "answer", "answer", "bye last from 127.0.0.2"}));
    EXPECT_EQ(agent->RunUntilIdle(), 0u);
}

TEST_F(UserAgentTest, PushesAndFiredTimersWakeTheWorkerWhichOtherwiseSleeps) {
    Start(nullptr, std::chrono::hours(1));  // no idle wake-up: only a push or a timer wakes it
    agent->StartWorker();
    std::this_thread::sleep_for(50ms);
    // With an hour-long idle wait, no wake-up within 50 ms shows the worker blocks instead of
    // polling.
    EXPECT_EQ(agent->WorkerWakeups(), 0u) << "no busy loop while idle";

    Command(Command::Register, "1001");
    ASSERT_TRUE(WaitUntil([&] { return log.lines.Size() == 1; }));
    Receive(Request("INVITE", "i1"));
    ASSERT_TRUE(WaitUntil([&] { return log.lines.Size() == 2; }));

    // Timers fire in order and never before their second (the timer thread runs by itself).
    for (const auto kind : {Timer::NoAnswer, Timer::RepeatCancel}) {
        auto timer = std::make_unique<StackEvent>();
        timer->kind = static_cast<int>(kind);
        agent->Schedule(std::move(timer), 0);
    }
    auto later = std::make_unique<StackEvent>();
    later->kind = static_cast<int>(Timer::RegistrationRefresh);
    agent->Schedule(std::move(later), 2);
    // The two immediate timers fire through the timer thread without help from the test; the one
    // due in 2 seconds waits for the clock.
    ASSERT_TRUE(WaitUntil([&] { return log.lines.Size() == 4; }));
    clock.Advance(1);
    agent->Timers().RunPass();
    agent->Timers().RunPass();
    std::this_thread::sleep_for(20ms);
    // After one second, even explicit timer passes leave the 2-second timer unfired.
    EXPECT_EQ(log.lines.Size(), 4u) << "one second early";
    clock.Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return log.lines.Size() == 5; }));
    EXPECT_EQ(log.lines.Items(), (Lines{"register 1001", "invite i1 from 127.0.0.2", "call-timer 6",
                                        "call-timer 13", "registration-timer 11"}));

    const std::uint64_t woken = agent->WorkerWakeups();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(agent->WorkerWakeups(), woken) << "asleep again once the queues are empty";
}

TEST_F(UserAgentTest, IdleTheWorkerWakesOnlyForItsIdleWait) {
    Start();
    agent->StartWorker();
    std::this_thread::sleep_for(200ms);
    // 10 idle wake-ups of 20 ms; a busy loop would make thousands.
    EXPECT_LE(agent->WorkerWakeups(), 15u);
    // At least one wake-up shows the idle wait wakes the worker with no push at all.
    EXPECT_GE(agent->WorkerWakeups(), 1u);
}

TEST_F(UserAgentTest, RtpPortsStepByTwoWrapAndAvoidTheRelayPort) {
    Start();
    SipConfiguration configuration = Configuration(5070);
    configuration.firstRtpPort = 20000;
    configuration.lastRtpPort = 20006;
    agent->Configure(configuration, "127.0.0.1");
    Lines ports;
    for (int n = 0; n < 5; ++n) {
        ports.push_back(std::to_string(agent->NextRtpPort()));
    }
    // Ports step by two from the first: the first call gets 20002, and after 20006 the sequence
    // wraps to 20000.
    EXPECT_EQ(ports, (Lines{"20002", "20004", "20006", "20000", "20002"}));

    const int relayPort = LoopbackPeer().Port();  // free again once the peer is gone
    configuration.vpnRelayPort = relayPort;
    configuration.vpnOn = 1;
    configuration.vpnServerAddress = "127.0.0.1";
    configuration.vpnServerPort = 5999;
    // The range from relayPort - 2 to relayPort + 4 puts the relay port where the next call would
    // land, so it is skipped to relayPort + 2.
    configuration.firstRtpPort = relayPort - 2;
    configuration.lastRtpPort = relayPort + 4;
    agent->Configure(configuration, "127.0.0.1");
    EXPECT_EQ(agent->NextRtpPort(), relayPort + 2) << "the relay port is skipped";
    // With VPN mode on, Configure opens the relay on vpnRelayPort and starts its receiver.
    EXPECT_EQ(agent->Relay().LocalPort(), relayPort);
    EXPECT_TRUE(agent->Relay().Receiving());
}

// In VPN mode SIP goes to the local relay port, which wraps it for the proxy; media is
// started towards the relay, which wraps the call's RTP for the far end. Without VPN mode
// both go straight to their destination, and the relay socket is closed.
TEST_F(UserAgentTest, InVpnModeSipAndMediaGoThroughTheRelay) {
    Start();
    LoopbackPeer server;
    LoopbackPeer proxy;
    LoopbackPeer engine;  // the media engine's RTP socket
    SipConfiguration configuration = Configuration(proxy.Port());
    configuration.vpnRelayPort = LoopbackPeer().Port();
    configuration.vpnServerAddress = "127.0.0.1";
    configuration.vpnServerPort = server.Port();
    // Framing 0 selects the text header checked below.
    configuration.vpnFraming = 0;
    agent->Configure(configuration, "127.0.0.1");
    EXPECT_FALSE(agent->Relay().IsOpen()) << "VPN mode is off";
    // Without VPN mode media go straight to the given address and port.
    EXPECT_EQ(agent->MediaDestination(engine.Port(), "127.0.0.9", 4000),
              std::make_pair(std::string("127.0.0.9"), 4000));

    configuration.vpnOn = 1;
    agent->Configure(configuration, "127.0.0.1");
    ASSERT_TRUE(agent->Relay().Receiving());
    const auto padded = [](int port) { return (std::to_string(port) + "     ").substr(0, 5); };
    ASSERT_TRUE(agent->SendToProxy("OPTIONS sip:x SIP/2.0"));
    // SIP is wrapped with the transport's port as source and the proxy as destination, each
    // address padded to 15 characters and each port to 5.
    EXPECT_EQ(server.Receive(), "127.0.0.1      " + padded(transport.LocalPort()) +
                                    "127.0.0.1      " + padded(proxy.Port()) +
                                    "OPTIONS sip:x SIP/2.0");
    EXPECT_EQ(proxy.Receive(200ms), std::nullopt) << "nothing straight to the proxy";

    // MediaDestination points the engine at the relay and records the engine port's real
    // destination, which the relay then names in the header of the engine's packets.
    EXPECT_EQ(agent->MediaDestination(engine.Port(), "127.0.0.9", 4000),
              std::make_pair(std::string("127.0.0.1"), agent->Relay().LocalPort()));
    ASSERT_TRUE(engine.Send("an RTP packet", agent->Relay().LocalPort()));
    EXPECT_EQ(server.Receive(),
              "127.0.0.1      " + padded(engine.Port()) + "127.0.0.9      4000 an RTP packet");
}

TEST_F(UserAgentTest, InVpnModeTheWindowIsToldWhenTheRelayServerLeavesEverythingUnanswered) {
    Start();
    LoopbackPeer server;
    SipConfiguration configuration = Configuration(5070);
    configuration.vpnOn = 1;
    configuration.vpnRelayPort = LoopbackPeer().Port();
    configuration.vpnServerAddress = "127.0.0.1";
    configuration.vpnServerPort = server.Port();
    agent->Configure(configuration, "127.0.0.1");
    ASSERT_TRUE(agent->Relay().Receiving());
    const auto told = [this] {
        std::size_t count = 0;
        // Counts only session-event posts carrying kRelaySilent.
        for (const auto& [message, parameter] : window.posts.Items()) {
            count += message == kSessionEventMessage && parameter == kRelaySilent ? 1 : 0;
        }
        return count;
    };
    const auto check = [this] {
        // Each check advances one relay-check period and runs the timer and worker passes that
        // period's timer needs.
        clock.Advance(SipUserAgent::kRelayCheckSeconds);
        agent->Timers().RunPass();
        for (int pass = 0; pass < 3; ++pass) {  // the keep-alive may be due as well
            agent->PumpOnce();
        }
    };
    const auto sendUnanswered = [&](std::uint64_t count) {
        ASSERT_TRUE(agent->SendToProxy("REGISTER sip:testbed SIP/2.0"));
        ASSERT_TRUE(server.Receive().has_value());
        ASSERT_TRUE(WaitUntil([&] { return agent->Relay().Counts().wrapped == count; }));
    };

    check();
    EXPECT_EQ(told(), 0u) << "nothing sent, nothing missing";
    sendUnanswered(1);
    // The first check after an unanswered send only waits, the second reports the silence, and
    // further checks stay quiet until the relay answers again.
    check();
    EXPECT_EQ(told(), 0u) << "an answer may still be on its way";
    check();
    EXPECT_EQ(told(), 1u);
    check();
    EXPECT_EQ(told(), 1u) << "told once";

    const std::string port = (std::to_string(transport.LocalPort()) + "     ").substr(0, 5);
    // A reply from the server, unwrapped to the transport's port, counts as an answer and resets
    // the report, so a later unanswered send is reported again after two checks.
    ASSERT_TRUE(
        server.Send("127.0.0.1      " + port + "SIP/2.0 200 OK", agent->Relay().LocalPort()));
    ASSERT_TRUE(WaitUntil([&] { return agent->Relay().Counts().unwrapped == 1; }));
    check();
    sendUnanswered(2);
    check();
    check();
    EXPECT_EQ(told(), 2u) << "told again after the relay had answered";
}

TEST_F(UserAgentTest, CallerInformationAndTheMediaSessionAcrossTheSettingsWindow) {
    Start();
    agent->SetCaller({"5551000", "\"Bob\"", "5551234", "in1"});
    const IncomingCaller caller = agent->Caller();
    EXPECT_EQ(caller.requestUser, "5551000");
    EXPECT_EQ(caller.callerNumber, "5551234");
    // ClearCaller empties the stored caller, so its Call-ID reads empty.
    agent->ClearCaller();
    EXPECT_EQ(agent->Caller().callId, "");

    // PrepareForSettings drops the media session, so commands that need it are ignored until
    // ApplyAudioDevice builds a new one.
    agent->PrepareForSettings();
    EXPECT_FALSE(agent->WithMedia([](CallMedia* media) { return media != nullptr; }));
    Command(Command::SendDigit, {}, 3);
    EXPECT_EQ(Pass(), Lines{}) << "no media session: the digit goes nowhere";
    agent->ApplyAudioDevice("Headset", 1);
    EXPECT_EQ(log.lines.Items().back(), "media-init Headset 1");
    EXPECT_TRUE(agent->Settings().soundReady);
}

TEST_F(UserAgentTest, TheWorkerThreadHandlesQueuedWorkUntilTheAgentIsDestroyed) {
    Start();
    // The receiver thread now fills the received queue from the socket, so a real datagram reaches
    // the worker.
    transport.StartReceiver();
    agent->StartWorker();
    EXPECT_TRUE(agent->WorkerRunning());
    Command(Command::Register, "1001");
    LoopbackPeer proxy;
    ASSERT_TRUE(proxy.Send(Request("INVITE", "w1"), transport.LocalPort()));
    EXPECT_TRUE(WaitUntil([&] { return log.lines.Size() == 2; }));
    EXPECT_EQ(log.lines.Items(), (Lines{"register 1001", "invite w1 from 127.0.0.1"}));
    // The agent is destroyed first, stopping its worker, before the transport's receiver is
    // closed.
    agent.reset();
    transport.Close();
}

}  // namespace
}  // namespace dialer::sip
