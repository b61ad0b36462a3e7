// The working stack end to end on the worker's side: a user agent with its real handlers,
// a loopback socket standing for the proxy, a recording media session and a clock that
// only the test moves. Each test drives the worker passes itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "platform/Md5.h"
#include "sip/SipTestSupport.h"
#include "sip/SipUserAgent.h"

namespace dialer::sip {
namespace {

using namespace testing;
using Posts = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Media that works and records each step as a line.
class ScriptedMedia final : public CallMedia {
public:
    explicit ScriptedMedia(Recorded<std::string>& log) : log_(log) {}
    bool InitChannel(const std::string&, int) override { return true; }
    bool Initialised() const override { return true; }
    void SendDigit(int digit) override { log_.Add("digit " + std::to_string(digit)); }
    void SetSpeakerLevel(int) override {}
    void SetMicLevel(int) override {}
    bool PrepareLocalPort(int port) override {
        log_.Add("prepare " + std::to_string(port));
        return true;
    }
    bool StartMedia(const std::string& address, int port, const std::string& codec) override {
        log_.Add("start " + address + ":" + std::to_string(port) + " " + codec);
        return true;
    }
    void StopMedia() override { log_.Add("stop"); }

private:
    Recorded<std::string>& log_;
};

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find("\r\n"));
}

// The value of a header line, from the first "Name: " on.
std::string HeaderValue(const std::string& text, const std::string& name) {
    const std::size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
}

std::string CallIdOf(const std::string& text) {
    const std::string value = HeaderValue(text, "Call-ID");
    return value.substr(0, value.find('@'));
}

std::string Sdp(const std::string& address, int port, const std::string& payloads) {
    return "v=0\r\no=far 0 0 IN IP4 " + address + "\r\ns=call\r\nc=IN IP4 " + address +
           "\r\nt=0 0\r\nm=audio " + std::to_string(port) + " RTP/AVP " + payloads + "\r\n";
}

// A response to a request the stack sent, with the request's headers.
std::string Answer(const std::string& request, const std::string& statusLine,
                   const std::string& extra = {}, const std::string& body = {}) {
    std::string text = statusLine + "\r\nVia: " + HeaderValue(request, "Via") +
                       "\r\nFrom: " + HeaderValue(request, "From") +
                       "\r\nTo: " + HeaderValue(request, "To") + ";tag=far" +
                       "\r\nCall-ID: " + HeaderValue(request, "Call-ID") +
                       "\r\nCSeq: " + HeaderValue(request, "CSeq") +
                       "\r\nContact: <sip:far@127.0.0.1:5090>\r\n" + extra;
    if (!body.empty()) {
        text += "Content-Type: application/sdp\r\n";
    }
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A request from the far end through the proxy.
std::string Incoming(const std::string& method, const std::string& callId, int cseq,
                     const std::string& body = {}) {
    std::string text = method +
                       " sip:2001@127.0.0.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK" +
                       callId + std::to_string(cseq) +
                       "\r\nFrom: \"Far End\" <sip:5551234@127.0.0.1>;tag=far\r\n"
                       "To: <sip:2001@127.0.0.1>\r\nCall-ID: " +
                       callId + "@127.0.0.1\r\nCSeq: " + std::to_string(cseq) + " " + method +
                       "\r\nContact: <sip:5551234@127.0.0.1:5090>\r\n";
    if (method == "NOTIFY") {
        text += "Event: " + callId + "\r\nContent-Type: application/simple-message-summary\r\n";
    }
    if (!body.empty() && method != "NOTIFY") {
        text += "Content-Type: application/sdp\r\n";
    }
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class CallFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(proxy.Bound());
        ASSERT_EQ(transport.Open(), 0);
        UserAgentServices services;
        services.clock = clock.Function();
        services.makeMedia = [this] { return std::make_unique<ScriptedMedia>(media); };
        services.alerts = &alerts;
        agent = std::make_unique<SipUserAgent>(received, commands, transport, window, services);
        SipConfiguration configuration;
        configuration.proxyHost = "127.0.0.1";
        configuration.proxyPort = proxy.Port();
        configuration.firstRtpPort = 20000;
        configuration.lastRtpPort = 20010;
        configuration.codecIndex = 1;
        configuration.audioDeviceIndex = 0;
        agent->Configure(configuration, "127.0.0.1");
        mediaStart = media.Size();  // configuring replaced the media session
    }

    std::vector<std::string> MediaSteps() const {
        const std::vector<std::string> items = media.Items();
        return {items.begin() + static_cast<std::ptrdiff_t>(mediaStart), items.end()};
    }

    void Receive(const std::string& text) {
        auto datagram = std::make_unique<StackEvent>();
        datagram->kind = static_cast<int>(Received::Datagram);
        datagram->text = text;
        datagram->sourceAddress = "127.0.0.1";
        datagram->sourcePort = proxy.Port();
        received.Push(std::move(datagram));
        agent->PumpOnce();
    }

    void Command(sip::Command kind, std::string text = {}) {
        auto event = std::make_unique<StackEvent>();
        event->kind = static_cast<int>(kind);
        event->text = std::move(text);
        event->strings = {"1001", "2468", ""};
        if (kind == sip::Command::PlaceCall) {
            event->callId = platform::Md5Hex(event->text);
            event->numbers = {20000, 1, 0};
        }
        commands.Push(std::move(event));
        agent->PumpOnce();
    }

    // What the proxy received, waiting at most `limit` for each datagram after the first
    // silence ends the list.
    std::vector<std::string> Sent(std::chrono::milliseconds limit = 100ms) {
        std::vector<std::string> texts;
        while (std::optional<std::string> text = proxy.Receive(limit)) {
            if (!text->empty()) {  // keep-alives are no messages
                texts.push_back(*text);
            }
        }
        return texts;
    }

    std::vector<std::string> FirstLines(const std::vector<std::string>& texts) {
        std::vector<std::string> lines;
        for (const auto& text : texts) {
            lines.push_back(FirstLine(text));
        }
        return lines;
    }

    // Moves the clock and runs worker passes until the timers due by then have fired.
    void Advance(int seconds) {
        clock.Advance(seconds);
        const auto end = std::chrono::steady_clock::now() + 500ms;
        while (std::chrono::steady_clock::now() < end) {
            agent->PumpOnce();
            std::this_thread::sleep_for(5ms);
        }
    }

    Posts Events() { return window.posts.Items(); }

    // Places a call to 600 and returns the INVITE sent.
    std::string PlaceCall() {
        Command(sip::Command::PlaceCall, "600");
        const auto sent = Sent();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? std::string() : sent.front();
    }

    LoopbackPeer proxy;
    EventQueue received{1000};
    EventQueue commands;
    SipTransport transport{{kLoopback, 0, 200}, &received, nullptr};
    RecordingPoster window;
    RecordingAlerts alerts;
    Recorded<std::string> media;
    std::size_t mediaStart = 0;
    FakeClock clock;
    std::unique_ptr<SipUserAgent> agent;
};

constexpr std::uint32_t kEvent = kSessionEventMessage;

TEST_F(CallFlowTest, RegistersAnswersTheChallengeAndRefreshesAtNineTenthsOfTheGrant) {
    Command(sip::Command::Register, "2001");
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const std::string first = sent[0];
    EXPECT_EQ(HeaderValue(first, "CSeq"), "1 REGISTER");
    EXPECT_NE(HeaderValue(first, "Contact").find("expires=300;nat=5"), std::string::npos);

    Receive(Answer(first, "SIP/2.0 401 Unauthorized",
                   "WWW-Authenticate: Digest realm=\"testbed\", nonce=\"abc\", algorithm=MD5\r\n"));
    sent = Sent();
    ASSERT_EQ(FirstLines(sent), (std::vector<std::string>{"REGISTER sip:127.0.0.1 SIP/2.0"}))
        << "the challenge, an answer to no INVITE, is not acknowledged";
    const std::string challenged = sent[0];
    EXPECT_EQ(CallIdOf(challenged), CallIdOf(first));
    EXPECT_EQ(HeaderValue(challenged, "CSeq"), "2 REGISTER");
    const std::string ha1 = platform::Md5Hex("1001:testbed:2468");
    const std::string ha2 = platform::Md5Hex("REGISTER:sip:127.0.0.1");
    EXPECT_NE(HeaderValue(challenged, "Authorization")
                  .find("response=\"" + platform::Md5Hex(ha1 + ":abc:" + ha2) + "\""),
              std::string::npos);

    Receive(Answer(challenged, "SIP/2.0 200 OK", "Expires: 100\r\n"));
    Advance(10);  // the resend timer finds the registration done
    EXPECT_TRUE(Sent().empty());
    Advance(79);
    EXPECT_TRUE(Sent().empty());
    Advance(1);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "1 REGISTER");
    EXPECT_EQ(CallIdOf(sent[0]), CallIdOf(first));
    // Unanswered, the refresh is sent again every 10 s.
    Advance(10);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_TRUE(Events().empty());
}

TEST_F(CallFlowTest, UnregisteringSendsContactStarAndNoLaterRefreshRegistersAgain) {
    Command(sip::Command::Register, "2001,2002");
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    Receive(Answer(sent[0], "SIP/2.0 200 OK", "Expires: 40\r\n"));
    Receive(Answer(sent[1], "SIP/2.0 200 OK", "Expires: 40\r\n"));
    Command(sip::Command::UnregisterAll);
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& text : sent) {
        EXPECT_EQ(HeaderValue(text, "Contact"), "*");
        EXPECT_EQ(text.find("{EX_VALUE}"), std::string::npos);
    }
    Receive(Answer(sent[0], "SIP/2.0 200 OK"));
    // Past the refreshes the first answers scheduled: only the unanswered un-registration
    // is sent again.
    Advance(36);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(HeaderValue(sent[0], "Contact"), "*");
}

TEST_F(CallFlowTest, ARefusedRegistrationIsReportedButDoesNotEndACall) {
    Command(sip::Command::Register, "2001");
    const std::string registration = Sent().at(0);
    Receive(Answer(registration, "SIP/2.0 403 Forbidden"));
    EXPECT_TRUE(Sent().empty()) << "no ACK for an answer to a REGISTER";
    EXPECT_EQ(Events(), (Posts{{kEvent, 403}}));

    const std::string invite = PlaceCall();
    Receive(Answer(registration, "SIP/2.0 403 Forbidden"));
    Receive(Answer(invite, "SIP/2.0 100 Trying"));
    Receive(Answer(invite, "SIP/2.0 180 Ringing"));
    EXPECT_EQ(Events(), (Posts{{kEvent, 403}, {kEvent, 2}, {kEvent, 2}, {kEvent, 180}}));
}

TEST_F(CallFlowTest, OutgoingCallAnswersTheProxyChallengeConnectsAndHangsUpWithBye) {
    const std::string invite = PlaceCall();
    EXPECT_EQ(HeaderValue(invite, "CSeq"), "101 INVITE");
    EXPECT_NE(invite.find("m=audio 20002 RTP/AVP 18 4 0 8 101"), std::string::npos);
    EXPECT_NE(invite.find("c=IN IP4 127.0.0.1"), std::string::npos);

    Receive(Answer(invite, "SIP/2.0 407 Proxy Authentication Required",
                   "Proxy-Authenticate: Digest realm=\"testbed\", nonce=\"n1\"\r\n"));
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(FirstLine(sent[0]).substr(0, 4), "ACK ");
    const std::string credentialed = sent[1];
    EXPECT_EQ(HeaderValue(credentialed, "CSeq"), "102 INVITE");
    EXPECT_NE(HeaderValue(credentialed, "Via").find("branch=z9hG4bK-" + CallIdOf(invite)),
              std::string::npos);
    const std::string uri = "sip:600@127.0.0.1:" + std::to_string(proxy.Port()) + ";user=phone";
    const std::string expected = platform::Md5Hex(platform::Md5Hex("1001:testbed:2468") +
                                                  ":n1:" + platform::Md5Hex("INVITE:" + uri));
    EXPECT_NE(HeaderValue(credentialed, "Proxy-Authorization").find(expected), std::string::npos);

    Receive(Answer(credentialed, "SIP/2.0 100 Trying"));
    Receive(Answer(credentialed, "SIP/2.0 180 Ringing"));
    Receive(Answer(credentialed, "SIP/2.0 183 Session Progress", "",
                   Sdp("127.0.0.1", 30000, "18 101")));
    // The 200 repeats the early media's SDP: the media goes on as it is.
    Receive(Answer(credentialed, "SIP/2.0 200 OK", "", Sdp("127.0.0.1", 30000, "18 101")));
    sent = Sent();
    ASSERT_EQ(FirstLines(sent).size(), 1u);
    EXPECT_EQ(FirstLine(sent[0]),
              "ACK sip:600@127.0.0.1:" + std::to_string(proxy.Port()) + " SIP/2.0");
    EXPECT_EQ(MediaSteps(),
              (std::vector<std::string>{"prepare 20002", "start 127.0.0.1:30000 G.729"}));
    // Further resend timers find the call answered.
    Advance(4);
    EXPECT_TRUE(Sent().empty());

    Command(sip::Command::HangUp);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(FirstLine(sent[0]).substr(0, 8), "BYE sip:");
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "103 BYE");
    Receive(Answer(sent[0], "SIP/2.0 200 OK"));
    Advance(4);
    EXPECT_EQ(Events(), (Posts{{kEvent, 2},
                               {kEvent, 2},
                               {kEvent, 180},
                               {kEvent, 183},
                               {kEvent, 200},
                               {kEvent, 1000},
                               {kEvent, 2001}}));
    EXPECT_EQ(media.Items().back(), "stop");
}

TEST_F(CallFlowTest, TheAnswerBehindABurstOfDatagramsIsHandledInTheSameWakeUp) {
    const std::string invite = PlaceCall();
    for (int n = 0; n < 500; ++n) {  // a storm of retransmitted provisional answers
        auto datagram = std::make_unique<StackEvent>();
        datagram->kind = static_cast<int>(Received::Datagram);
        datagram->text = Answer(invite, "SIP/2.0 100 Trying");
        received.Push(std::move(datagram));
    }
    auto answer = std::make_unique<StackEvent>();
    answer->kind = static_cast<int>(Received::Datagram);
    answer->text = Answer(invite, "SIP/2.0 200 OK", "", Sdp("127.0.0.1", 30000, "18"));
    received.Push(std::move(answer));

    EXPECT_EQ(agent->RunUntilIdle(), 501u);
    EXPECT_EQ(received.Size(), 0u);
    EXPECT_EQ(Events().back(), (std::pair<std::uint32_t, std::uint64_t>{kEvent, 200}));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(FirstLine(sent[0]).substr(0, 4), "ACK ");
}

TEST_F(CallFlowTest, AnUnansweredInviteIsResentFourTimesThenCancelled) {
    const std::string invite = PlaceCall();
    for (int resend = 0; resend < 4; ++resend) {
        Advance(resend == 0 ? 4 : 2);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u) << resend;
        EXPECT_EQ(sent[0], invite);
    }
    Advance(2);
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(FirstLine(sent[0]).substr(0, 7), "CANCEL ");
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "101 CANCEL");
    Advance(3);  // the CANCEL once more
    EXPECT_EQ(Sent().size(), 1u);
    const Posts events = Events();
    EXPECT_EQ(events[2], (std::pair<std::uint32_t, std::uint64_t>{kCallAbandonedMessage, 0}));
    EXPECT_EQ(events[3], (std::pair<std::uint32_t, std::uint64_t>{kEvent, 2000}));
    // A 487 to the INVITE ends the call, which the window already shows as ended.
    Receive(Answer(invite, "SIP/2.0 487 Request Terminated"));
    EXPECT_EQ(FirstLine(Sent().at(0)).substr(0, 4), "ACK ");
    EXPECT_EQ(Events().back(), (std::pair<std::uint32_t, std::uint64_t>{kEvent, 2001}));
}

TEST_F(CallFlowTest, LateAnswersToACallTheUserEndedChangeNothingOnScreen) {
    // A BYE refused after hang-up: no ACK for an answer to a BYE, no failure shown.
    std::string invite = PlaceCall();
    Receive(Answer(invite, "SIP/2.0 200 OK", "", Sdp("127.0.0.1", 30000, "18 101")));
    Sent();
    Command(sip::Command::Reject);  // a stray reject leaves our own call alone
    EXPECT_TRUE(Sent().empty());
    Command(sip::Command::HangUp);
    const std::vector<std::string> bye = Sent();
    ASSERT_EQ(FirstLines(bye).size(), 1u);
    Receive(Answer(bye[0], "SIP/2.0 408 Request Timeout"));
    EXPECT_TRUE(Sent().empty()) << "a BYE's answer is not acknowledged";
    EXPECT_EQ(Events(),
              (Posts{{kEvent, 2}, {kEvent, 2}, {kEvent, 200}, {kEvent, 1000}, {kEvent, 2001}}));

    // A 486 that crosses our CANCEL: acknowledged, as an INVITE's answer, but not shown.
    invite = PlaceCall();
    Command(sip::Command::HangUp);
    EXPECT_EQ(FirstLine(Sent().at(0)).substr(0, 7), "CANCEL ");
    Receive(Answer(invite, "SIP/2.0 486 Busy Here"));
    EXPECT_EQ(FirstLine(Sent().at(0)).substr(0, 4), "ACK ");
    const Posts events = Events();
    EXPECT_EQ(Posts(events.end() - 2, events.end()), (Posts{{kEvent, 2000}, {kEvent, 2001}}));
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         std::pair<std::uint32_t, std::uint64_t>{kEvent, 486}),
              0);
}

TEST_F(CallFlowTest, ACancelThatCrossesTheAnswerEndsTheCallWithABye) {
    Receive(Incoming("INVITE", "crossed", 1, Sdp("127.0.0.1", 40000, "18")));
    Sent();
    Command(sip::Command::Answer);
    Sent();
    Receive(Incoming("CANCEL", "crossed", 1));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(FirstLine(sent[0]), "SIP/2.0 200 OK");
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "1 CANCEL");
    EXPECT_EQ(FirstLine(sent[1]).substr(0, 4), "BYE ");
    EXPECT_EQ(media.Items().back(), "stop");
    EXPECT_EQ(Events(), (Posts{{kEvent, 3000}, {kEvent, 200}, {kEvent, 1000}, {kEvent, 2005}}));
}

TEST_F(CallFlowTest, FailuresAndUnusableAnswersEndTheCall) {
    struct Case {
        std::string statusLine;
        std::string body;
        Posts tail;
    };
    const Case cases[] = {
        {"SIP/2.0 486 Busy Here", "", {{kEvent, 486}}},
        {"SIP/2.0 404 Not Found", "", {{kEvent, 404}}},
        // Only telephone events: no codec, so the answered call is hung up.
        {"SIP/2.0 200 OK", Sdp("127.0.0.1", 30000, "101"), {{kEvent, 1000}}},
        {"SIP/2.0 200 OK", "", {{kEvent, 488}, {kEvent, 1000}}},
    };
    for (const Case& c : cases) {
        const std::size_t before = Events().size();
        const std::string invite = PlaceCall();
        Receive(Answer(invite, c.statusLine, "", c.body));
        const std::vector<std::string> sent = Sent();
        const Posts events = Events();
        EXPECT_EQ(Posts(events.begin() + static_cast<std::ptrdiff_t>(before) + 2, events.end()),
                  c.tail)
            << c.statusLine;
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(FirstLine(sent[0]).substr(0, 4), "ACK ");
        if (sent.size() > 1) {  // the BYE: once answered, the stack is free for the next call
            EXPECT_EQ(FirstLine(sent[1]).substr(0, 4), "BYE ");
            Receive(Answer(sent[1], "SIP/2.0 200 OK"));
            Advance(4);
        }
    }
}

TEST_F(CallFlowTest, IncomingCallRingsIsAnsweredAndEndsWithTheFarEndsBye) {
    const std::string offer = Sdp("127.0.0.1", 40000, "0 4 101");
    const std::string invite = Incoming("INVITE", "in1", 1, offer);
    Receive(invite);
    EXPECT_EQ(FirstLines(Sent()),
              (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing"}));
    EXPECT_EQ(Events(), (Posts{{kEvent, 3000}}));
    const IncomingCaller caller = agent->Caller();
    EXPECT_EQ(caller.callerNumber, "5551234");
    EXPECT_EQ(caller.displayName, "Far End");
    EXPECT_EQ(caller.requestUser, "2001");

    Receive(invite);  // a retransmission creates nothing
    EXPECT_EQ(FirstLines(Sent()),
              (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing"}));
    Receive(Incoming("INVITE", "other", 1, offer));
    EXPECT_EQ(FirstLines(Sent()),
              (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 486 Busy Here"}));

    Command(sip::Command::Answer);
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(FirstLine(sent[0]), "SIP/2.0 200 OK");
    // G.729 is preferred but not offered: the last supported type (G.723) wins.
    EXPECT_NE(sent[0].find("m=audio 20002 RTP/AVP 4 18 0 8 101"), std::string::npos);
    EXPECT_NE(HeaderValue(sent[0], "To").find(";tag="), std::string::npos);
    EXPECT_EQ(HeaderValue(sent[0], "Contact"),
              "<sip:5551234@127.0.0.1:" + std::to_string(transport.LocalPort()) + ">");
    const std::size_t bodyAt = sent[0].find("\r\n\r\n") + 4;
    EXPECT_EQ(HeaderValue(sent[0], "Content-Length"), std::to_string(sent[0].size() - bodyAt));
    EXPECT_EQ(MediaSteps(),
              (std::vector<std::string>{"prepare 20002", "start 127.0.0.1:40000 G.723"}));

    // Hold: a re-INVITE offering 0.0.0.0 stops the media and is answered.
    Receive(Incoming("INVITE", "in1", 2, Sdp("0.0.0.0", 40000, "4")));
    EXPECT_EQ(FirstLines(Sent()),
              (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 200 OK"}));
    EXPECT_EQ(media.Items().back(), "stop");

    Receive(Incoming("BYE", "in1", 3));
    EXPECT_EQ(FirstLines(Sent()), (std::vector<std::string>{"SIP/2.0 200 OK"}));
    EXPECT_EQ(Events(), (Posts{{kEvent, 3000}, {kEvent, 200}, {kEvent, 1000}, {kEvent, 2005}}));
}

TEST_F(CallFlowTest, IncomingCallWithoutAUsableCodecOrCancelledOrRejected) {
    Receive(Incoming("INVITE", "nocodec", 1, Sdp("127.0.0.1", 40000, "8 101")));
    EXPECT_EQ(FirstLines(Sent()),
              (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing",
                                        "SIP/2.0 488 Not Acceptable Here"}));
    EXPECT_TRUE(Events().empty());

    Receive(Incoming("INVITE", "cancelled", 1, Sdp("127.0.0.1", 40000, "18")));
    Sent();
    Receive(Incoming("CANCEL", "cancelled", 1));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(FirstLines(sent),
              (std::vector<std::string>{"SIP/2.0 487 Request Terminated", "SIP/2.0 200 OK"}));
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "1 INVITE");
    EXPECT_EQ(HeaderValue(sent[1], "CSeq"), "1 CANCEL");

    Receive(Incoming("INVITE", "rejected", 1, Sdp("127.0.0.1", 40000, "18")));
    Sent();
    Command(sip::Command::Reject);
    EXPECT_EQ(FirstLines(Sent()), (std::vector<std::string>{"SIP/2.0 486 Busy Here"}));
    EXPECT_EQ(
        Events(),
        (Posts{{kEvent, 3000}, {kEvent, 2002}, {kEvent, 2005}, {kEvent, 3000}, {kEvent, 2001}}));
}

TEST_F(CallFlowTest, NotifyIsAnsweredAndReportedForARegisteredNumberOnly) {
    Command(sip::Command::Register, "2001");
    Sent();
    struct Case {
        std::string user;
        std::string event;
        std::string body;
        Posts posts;
    };
    const Case cases[] = {
        {"2001", "message-summary", "Messages-Waiting: YeS\r\n", {{kEvent, 2003}}},
        {"2001", "message-summary", "Messages-Waiting: no\r\n", {{kEvent, 2004}}},
        {"2001", "message-summary", "Messages-Waiting: yes, not no\r\n", {{kEvent, 2003}}},
        {"2001", "message-summary", "Voice: 0/0\r\n", {}},
        {"2001", "Message-Summary", "Messages-Waiting: yes\r\n", {}},
        {"2099", "message-summary", "Messages-Waiting: yes\r\n", {}},
        {"2001", "content-download", "ring=song.mp3", {{kContentNoticeMessage, 1}}},
    };
    for (const Case& c : cases) {
        const std::size_t before = Events().size();
        std::string notify = Incoming("NOTIFY", c.event, 1, c.body);
        notify.replace(notify.find("2001"), 4, c.user);
        Receive(notify);
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(FirstLines(sent), (std::vector<std::string>{"SIP/2.0 200 OK"})) << c.body;
        EXPECT_NE(HeaderValue(sent[0], "Expires"), "");
        const Posts events = Events();
        EXPECT_EQ(Posts(events.begin() + static_cast<std::ptrdiff_t>(before), events.end()),
                  c.posts)
            << c.event << " " << c.body;
    }
    EXPECT_EQ(agent->TakeContentText(), "ring=song.mp3");
}

}  // namespace
}  // namespace dialer::sip

namespace dialer::sip {
namespace {

// Media sessions that share one engine, as every session of a process does: starting
// one starts it, and a session that ends ends it.
class SharedEngineMedia final : public CallMedia {
public:
    explicit SharedEngineMedia(std::atomic<bool>& engine) : engine_(engine) {}
    ~SharedEngineMedia() override { engine_ = false; }
    bool InitChannel(const std::string&, int) override { return engine_ = true; }
    bool Initialised() const override { return engine_; }
    void SendDigit(int) override {}
    void SetSpeakerLevel(int) override {}
    void SetMicLevel(int) override {}
    bool PrepareLocalPort(int) override { return true; }
    bool StartMedia(const std::string&, int, const std::string&) override { return true; }
    void StopMedia() override {}

private:
    std::atomic<bool>& engine_;
};

TEST(MediaRebuild, ConfiguringAgainLeavesTheNewSessionsEngineRunning) {
    std::atomic<bool> engine{false};
    EventQueue received;
    EventQueue commands;
    SipTransport transport{{kLoopback, 0, 200}, &received, nullptr};
    ASSERT_EQ(transport.Open(), 0);
    RecordingPoster window;
    UserAgentServices services;
    services.makeMedia = [&engine] { return std::make_unique<SharedEngineMedia>(engine); };
    SipUserAgent agent(received, commands, transport, window, services);
    SipConfiguration configuration;
    configuration.proxyHost = "127.0.0.1";
    configuration.proxyPort = 5999;
    configuration.audioDeviceIndex = 0;
    for (int round = 0; round < 2; ++round) {
        agent.Configure(configuration, "127.0.0.1");
        EXPECT_TRUE(agent.WithMedia([](CallMedia* media) { return media->Initialised(); }))
            << round;
        EXPECT_TRUE(agent.Settings().soundReady);
    }
}

}  // namespace
}  // namespace dialer::sip
