// The working stack end to end on the worker's side: a user agent with its real handlers,
// a loopback socket standing for the proxy, a recording media session and a clock that
// only the test moves. Each test drives the worker passes itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "platform/Md5.h"
#include "sip/SipTestSupport.h"
#include "sip/SipTrace.h"
#include "sip/SipUserAgent.h"
#include "support/TempFolder.h"

namespace dialer::sip {
namespace {

using namespace testing;
using Posts = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Media that works and records each step as a line.
class ScriptedMedia final : public CallMedia {
public:
    // The log is held by reference. The fixture declares agent after media, so the agent and its
    // media sessions are destroyed before the log.
    explicit ScriptedMedia(Recorded<std::string>& log) : log_(log) {}
    // Channel setup always succeeds, so the agent treats sound as ready.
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

// With no CRLF, find gives npos and the whole text is returned.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find("\r\n"));
}

// The value of a header line, from the first "Name: " on.
std::string HeaderValue(const std::string& text, const std::string& name) {
    // Searching for a leading CRLF skips the start line and matches only a whole header name at a
    // line start. The match is case-sensitive, and only the first occurrence counts.
    const std::size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return {};
    }
    // 4 skips the CRLF before the name and the ": " after it.
    const std::size_t start = at + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
}

std::string CallIdOf(const std::string& text) {
    const std::string value = HeaderValue(text, "Call-ID");
    return value.substr(0, value.find('@'));
}

// A minimal SDP with one audio line. payloads is copied as given, for example "18 101".
std::string Sdp(const std::string& address, int port, const std::string& payloads) {
    return "v=0\r\no=far 0 0 IN IP4 " + address + "\r\ns=call\r\nc=IN IP4 " + address +
           "\r\nt=0 0\r\nm=audio " + std::to_string(port) + " RTP/AVP " + payloads + "\r\n";
}

// A response to a request the stack sent, with the request's headers.
std::string Answer(const std::string& request, const std::string& statusLine,
                   const std::string& extra = {}, const std::string& body = {}) {
    // Copying Via, From, To, Call-ID and CSeq from the request lets the agent match the answer to
    // its transaction. To gains tag=far, and Contact gives the far end's URI, which later
    // in-dialog requests use as their Request-URI.
    std::string text = statusLine + "\r\nVia: " + HeaderValue(request, "Via") +
                       "\r\nFrom: " + HeaderValue(request, "From") +
                       "\r\nTo: " + HeaderValue(request, "To") + ";tag=far" +
                       "\r\nCall-ID: " + HeaderValue(request, "Call-ID") +
                       "\r\nCSeq: " + HeaderValue(request, "CSeq") +
                       "\r\nContact: <sip:far@127.0.0.1:5090>\r\n" + extra;
    // Content-Type is added only with a body, while Content-Length is always written so that an
    // empty body is explicit.
    if (!body.empty()) {
        text += "Content-Type: application/sdp\r\n";
    }
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A request from the far end through the proxy.
std::string Incoming(const std::string& method, const std::string& callId, int cseq,
                     const std::string& body = {}) {
    // The branch joins the Call-ID and CSeq, so each request gets its own. For example, "in1" with
    // 1 gives z9hG4bKin11, and a retransmission repeats it.
    std::string text = method +
                       " sip:2001@127.0.0.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK" +
                       callId + std::to_string(cseq) +
                       "\r\nFrom: \"Far End\" <sip:5551234@127.0.0.1>;tag=far\r\n"
                       "To: <sip:2001@127.0.0.1>\r\nCall-ID: " +
                       callId + "@127.0.0.1\r\nCSeq: " + std::to_string(cseq) + " " + method +
                       "\r\nContact: <sip:5551234@127.0.0.1:5090>\r\n";
    // For NOTIFY, the callId argument doubles as the Event value, and the Content-Type is
    // message-summary whatever the body holds.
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
    // The order matters: the peer standing for the proxy must be bound and the transport open
    // before the agent is built on them, and Configure runs last because it replaces the media
    // session.
    void SetUp() override {
        ASSERT_TRUE(proxy.Bound());
        ASSERT_EQ(transport.Open(), 0);
        UserAgentServices services;
        services.clock = clock.Function();
        // Every session the agent makes writes to the same log, so steps from old and new sessions
        // appear together.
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

    // Only the steps after Configure count, so the session set up while configuring is left out.
    std::vector<std::string> MediaSteps() const {
        const std::vector<std::string> items = media.Items();
        return {items.begin() + static_cast<std::ptrdiff_t>(mediaStart), items.end()};
    }

    // The socket is bypassed. The datagram is pushed into the receive queue as if it came from the
    // proxy's port, and one worker pass handles it.
    void Receive(const std::string& text) {
        auto datagram = std::make_unique<StackEvent>();
        datagram->kind = static_cast<int>(Received::Datagram);
        datagram->text = text;
        datagram->sourceAddress = "127.0.0.1";
        datagram->sourcePort = proxy.Port();
        received.Push(std::move(datagram));
        agent->PumpOnce();
    }

    // Every command carries user 1001 and PIN 2468, the values the digest checks hash below.
    void Command(sip::Command kind, std::string text = {}) {
        auto event = std::make_unique<StackEvent>();
        event->kind = static_cast<int>(kind);
        event->text = std::move(text);
        event->strings = {"1001", "2468", ""};
        if (kind == sip::Command::PlaceCall) {
            // A placed call takes the MD5 hex of the dialled number as its call id.
            event->callId = platform::Md5Hex(event->text);
            event->numbers = {20000, 1, 0};
        }
        commands.Push(std::move(event));
        agent->PumpOnce();
    }

    // What the proxy received, waiting at most `limit` for each datagram after the first
    // silence ends the list.
    std::vector<std::string> Sent(std::chrono::milliseconds limit = 100ms) {
        // Datagrams are read until one wait of limit times out. Each call of Sent therefore takes
        // at least that long and returns everything sent since the last call.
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
        // The fake clock jumps at once. Then half a second of real passes, every 5 ms, lets the
        // timers now due fire and their datagrams reach the socket. Every Advance therefore costs
        // about 500 ms of wall time.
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

    // agent is declared last, so it is destroyed before the queues, transport, poster and logs it
    // was given.
    LoopbackPeer proxy;
    EventQueue received{1000};
    EventQueue commands;
    // The transport is bound to a loopback port chosen by the system. Datagrams it reads go into
    // received once StartReceiver runs, as the trace test does; the other tests push into received
    // directly.
    SipTransport transport{{kLoopback, 0, 200}, &received, nullptr};
    RecordingPoster window;
    RecordingAlerts alerts;
    Recorded<std::string> media;
    std::size_t mediaStart = 0;
    FakeClock clock;
    std::unique_ptr<SipUserAgent> agent;
};

// Session events carry a number: a SIP status such as 180 or 486, or one of the agent's own codes
// such as 2, 1000 or 2001.
constexpr std::uint32_t kEvent = kSessionEventMessage;

TEST_F(CallFlowTest, RegistersAnswersTheChallengeAndRefreshesAtNineTenthsOfTheGrant) {
    Command(sip::Command::Register, "2001");
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const std::string first = sent[0];
    EXPECT_EQ(HeaderValue(first, "CSeq"), "1 REGISTER");
    // The Contact asks for 300 s.
    EXPECT_NE(HeaderValue(first, "Contact").find("expires=300;nat=5"), std::string::npos);

    // No ACK: only answers to INVITE are acknowledged.
    Receive(Answer(first, "SIP/2.0 401 Unauthorized",
                   "WWW-Authenticate: Digest realm=\"testbed\", nonce=\"abc\", algorithm=MD5\r\n"));
    // The answer to the 401 is a new REGISTER on the same Call-ID, with the CSeq one higher.
    sent = Sent();
    ASSERT_EQ(FirstLines(sent), (std::vector<std::string>{"REGISTER sip:127.0.0.1 SIP/2.0"}))
        << "the challenge, an answer to no INVITE, is not acknowledged";
    const std::string challenged = sent[0];
    EXPECT_EQ(CallIdOf(challenged), CallIdOf(first));
    EXPECT_EQ(HeaderValue(challenged, "CSeq"), "2 REGISTER");
    // The digest is response = MD5(HA1:nonce:HA2), where HA1 = MD5(user:realm:pin) and HA2 =
    // MD5(method:uri).
    const std::string ha1 = platform::Md5Hex("1001:testbed:2468");
    const std::string ha2 = platform::Md5Hex("REGISTER:sip:127.0.0.1");
    EXPECT_NE(HeaderValue(challenged, "Authorization")
                  .find("response=\"" + platform::Md5Hex(ha1 + ":abc:" + ha2) + "\""),
              std::string::npos);

    // A 100 s grant gives a refresh at 90 s. The advances of 10 and then 79 reach 89 s with
    // nothing sent, and one more second brings the REGISTER.
    Receive(Answer(challenged, "SIP/2.0 200 OK", "Expires: 100\r\n"));
    Advance(10);  // the resend timer finds the registration done
    EXPECT_TRUE(Sent().empty());
    Advance(79);
    EXPECT_TRUE(Sent().empty());
    Advance(1);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Every REGISTER on the Call-ID one higher: a registrar refuses a refresh that is not.
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "3 REGISTER");
    EXPECT_EQ(CallIdOf(sent[0]), CallIdOf(first));
    // Unanswered, the refresh is sent again every 10 s.
    Advance(10);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "4 REGISTER");
    // Success is never posted to the window.
    EXPECT_TRUE(Events().empty());
}

TEST_F(CallFlowTest, TheRefreshFollowsTheGrantWithinBounds) {
    struct Case {
        std::string expiry;  // header of the 2xx
        int refreshAfter;
    };
    const Case cases[] = {
        {"", 270},                          // none named: the 300 s asked for
        {"Expires: 0\r\n", 270},            // nothing granted: the same
        {"Expires: 300000000\r\n", 77760},  // at most a day
        {"Expires: 2\r\n", 5},              // never a flood
        {"Contact: <sip:2001@127.0.0.1>;expires=20\r\n", 18},
    };
    // Five numbers give five REGISTERs on separate Call-IDs, and each is answered with its own
    // case.
    Command(sip::Command::Register, "2001,2002,2003,2004,2005");
    const std::vector<std::string> first = Sent();
    ASSERT_EQ(first.size(), 5u);
    for (std::size_t index = 0; index < 5; ++index) {
        Receive(Answer(first[index], "SIP/2.0 200 OK", cases[index].expiry));
    }
    std::map<std::string, int> refreshedAt;
    int now = 0;
    // Checkpoints sit one second before and exactly at each expected time, so an early refresh
    // shows at the earlier one. try_emplace keeps only the first time seen per Call-ID. Answering
    // each refresh with 86400 s pushes the next one at least 77760 s further on, past the last
    // checkpoint.
    for (const int at : {4, 5, 17, 18, 269, 270, 77759, 77760}) {
        Advance(at - now);
        now = at;
        for (const std::string& text : Sent()) {
            refreshedAt.try_emplace(CallIdOf(text), now);
            Receive(Answer(text, "SIP/2.0 200 OK", "Expires: 86400\r\n"));
        }
    }
    for (std::size_t index = 0; index < 5; ++index) {
        EXPECT_EQ(refreshedAt[CallIdOf(first[index])], cases[index].refreshAfter)
            << cases[index].expiry;
    }
}

TEST_F(CallFlowTest, AWrongPinOrARefusalIsToldOnceAndTriedAgainLaterAndLater) {
    const std::string challenge =
        "WWW-Authenticate: Digest realm=\"testbed\", nonce=\"n1\", algorithm=MD5\r\n";
    Command(sip::Command::Register, "2001");
    std::string request = Sent().at(0);
    Receive(Answer(request, "SIP/2.0 401 Unauthorized", challenge));
    request = Sent().at(0);
    // Only a new nonce: the credentials were right and are sent again.
    Receive(Answer(request, "SIP/2.0 401 Unauthorized",
                   "WWW-Authenticate: Digest realm=\"testbed\", nonce=\"n2\", stale=TRUE\r\n"));
    request = Sent().at(0);
    EXPECT_EQ(HeaderValue(request, "CSeq"), "3 REGISTER");
    EXPECT_NE(HeaderValue(request, "Authorization").find("nonce=\"n2\""), std::string::npos);
    // A challenge to the credentials just sent refuses them.
    Receive(Answer(request, "SIP/2.0 401 Unauthorized", challenge));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Events(), (Posts{{kEvent, 401}}));

    // Tried again 10 s after the first REGISTER, then 20, 40, 80, 160, 300, 300 s apart,
    // refused each time, told once.
    const int gaps[] = {10, 20, 40, 80, 160, 300, 300};
    // Each retry comes one second after the check that finds nothing. A retry is a fresh REGISTER
    // with no Authorization, and its 403 is not posted again.
    for (const int gap : gaps) {
        Advance(gap - 1);
        EXPECT_TRUE(Sent().empty()) << gap;
        Advance(1);
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), 1u) << gap;
        EXPECT_EQ(HeaderValue(sent[0], "Authorization"), "");
        Receive(Answer(sent[0], "SIP/2.0 403 Forbidden"));
    }
    EXPECT_EQ(Events(), (Posts{{kEvent, 401}}));
}

TEST_F(CallFlowTest, UnregisteringSendsContactStarAndNoLaterRefreshRegistersAgain) {
    Command(sip::Command::Register, "2001,2002");
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    Receive(Answer(sent[0], "SIP/2.0 200 OK", "Expires: 40\r\n"));
    Receive(Answer(sent[1], "SIP/2.0 200 OK", "Expires: 40\r\n"));
    // UnregisterAll sends one REGISTER per registered number, on each number's Call-ID with the
    // next CSeq (2).
    Command(sip::Command::UnregisterAll);
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& text : sent) {
        EXPECT_EQ(HeaderValue(text, "Contact"), "*");
        // A registrar refuses "Contact: *" without "Expires: 0".
        EXPECT_EQ(HeaderValue(text, "Expires"), "0");
        EXPECT_EQ(HeaderValue(text, "CSeq"), "2 REGISTER");
        // No unfilled template placeholder may remain in the text.
        EXPECT_EQ(text.find("{EX_VALUE}"), std::string::npos);
    }
    Receive(Answer(sent[0], "SIP/2.0 200 OK"));
    // Past the refreshes the first answers scheduled: only the unanswered un-registration
    // is sent again.
    Advance(36);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(HeaderValue(sent[0], "Contact"), "*");
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "3 REGISTER");
}

TEST_F(CallFlowTest, ARefusedRegistrationIsReportedButDoesNotEndACall) {
    Command(sip::Command::Register, "2001");
    const std::string registration = Sent().at(0);
    // The 404 is posted, and no ACK follows.
    Receive(Answer(registration, "SIP/2.0 404 Not Found"));
    EXPECT_TRUE(Sent().empty());  // no ACK for an answer to REGISTER
    EXPECT_EQ(Events(), (Posts{{kEvent, 404}}));

    const std::string invite = PlaceCall();
    // 10 s brings the first registration retry. INVITE resends may come in the same list, so only
    // the REGISTER is picked out.
    Advance(10);
    std::string resent;
    for (const std::string& text : Sent()) {
        if (text.starts_with("REGISTER ")) {
            resent = text;
        }
    }
    ASSERT_FALSE(resent.empty());
    Receive(Answer(invite, "SIP/2.0 100 Trying"));
    Receive(Answer(resent, "SIP/2.0 403 Forbidden"));
    Receive(Answer(invite, "SIP/2.0 180 Ringing"));
    // Placing the call posts 2 twice. The refused retry adds nothing, because the refusal was
    // already told, and the 100 is not posted.
    EXPECT_EQ(Events(), (Posts{{kEvent, 404}, {kEvent, 2}, {kEvent, 2}, {kEvent, 180}}));
}

TEST_F(CallFlowTest, OutgoingCallAnswersTheProxyChallengeConnectsAndHangsUpWithBye) {
    const std::string invite = PlaceCall();
    // An INVITE's CSeq starts at 101.
    EXPECT_EQ(HeaderValue(invite, "CSeq"), "101 INVITE");
    // Local RTP takes port 20002 of the configured range. The payload types are listed with the
    // preferred codec first.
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
    // The digest URI is the INVITE's Request-URI, including the proxy port and user=phone.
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
    // Exactly one datagram, the ACK, so the 100, 180 and 183 drew none.
    sent = Sent();
    ASSERT_EQ(FirstLines(sent).size(), 1u);
    // Towards the far end's Contact (through the proxy, to which everything is sent).
    EXPECT_EQ(FirstLine(sent[0]), "ACK sip:far@127.0.0.1:5090 SIP/2.0");
    // The port is prepared before the media starts, and a 200 with an unchanged SDP does not start
    // the media again.
    EXPECT_EQ(MediaSteps(),
              (std::vector<std::string>{"prepare 20002", "start 127.0.0.1:30000 G.729"}));
    // Further resend timers find the call answered.
    Advance(4);
    EXPECT_TRUE(Sent().empty());

    // Hanging up an answered call sends a BYE with CSeq 103, one past the last INVITE.
    Command(sip::Command::HangUp);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(FirstLine(sent[0]).substr(0, 8), "BYE sip:");
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "103 BYE");
    Receive(Answer(sent[0], "SIP/2.0 200 OK"));
    Advance(4);
    // Every provisional and final status is posted by its code, followed by the agent's own codes
    // as the call ends.
    EXPECT_EQ(Events(), (Posts{{kEvent, 2},
                               {kEvent, 2},
                               {kEvent, 180},
                               {kEvent, 183},
                               {kEvent, 200},
                               {kEvent, 1000},
                               {kEvent, 2001}}));
    EXPECT_EQ(media.Items().back(), "stop");
}

// All 501 datagrams are queued before any pass runs.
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

    // RunUntilIdle returns the number of events it handled. With 501 and an empty queue, the 200
    // at the end is not left for a later wake-up.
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
        // The first resend comes at 4 s and the next three every 2 s, at 6, 8 and 10 s. Each is
        // byte for byte the original INVITE.
        Advance(resend == 0 ? 4 : 2);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u) << resend;
        EXPECT_EQ(sent[0], invite);
    }
    Advance(2);
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // At 12 s a CANCEL follows. It takes the INVITE's CSeq number, 101.
    EXPECT_EQ(FirstLine(sent[0]).substr(0, 7), "CANCEL ");
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "101 CANCEL");
    Advance(3);  // the CANCEL once more
    EXPECT_EQ(Sent().size(), 1u);
    const Posts events = Events();
    // Entries 0 and 1 are the two posts made by placing the call.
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
    // With no incoming call, Reject does nothing and the answered outgoing call stays up.
    Command(sip::Command::Reject);  // a stray reject leaves our own call alone
    EXPECT_TRUE(Sent().empty());
    Command(sip::Command::HangUp);
    const std::vector<std::string> bye = Sent();
    ASSERT_EQ(FirstLines(bye).size(), 1u);
    // A 408 to the BYE is neither acknowledged nor posted.
    Receive(Answer(bye[0], "SIP/2.0 408 Request Timeout"));
    EXPECT_TRUE(Sent().empty()) << "a BYE's answer is not acknowledged";
    EXPECT_EQ(Events(),
              (Posts{{kEvent, 2}, {kEvent, 2}, {kEvent, 200}, {kEvent, 1000}, {kEvent, 2001}}));

    // A 486 that crosses our CANCEL: acknowledged, as an INVITE's answer, but not shown.
    invite = PlaceCall();
    // Hanging up before any answer sends a CANCEL, not a BYE.
    Command(sip::Command::HangUp);
    EXPECT_EQ(FirstLine(Sent().at(0)).substr(0, 7), "CANCEL ");
    Receive(Answer(invite, "SIP/2.0 486 Busy Here"));
    EXPECT_EQ(FirstLine(Sent().at(0)).substr(0, 4), "ACK ");
    const Posts events = Events();
    // The 486 is not posted. The window sees only the abandonment (2000) and the end (2001).
    EXPECT_EQ(Posts(events.end() - 2, events.end()), (Posts{{kEvent, 2000}, {kEvent, 2001}}));
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         std::pair<std::uint32_t, std::uint64_t>{kEvent, 486}),
              0);
}

TEST_F(CallFlowTest, ACancelThatCrossesTheAnswerEndsTheCallWithABye) {
    // An incoming call is answered, and then its CANCEL arrives after the 200 has gone out.
    Receive(Incoming("INVITE", "crossed", 1, Sdp("127.0.0.1", 40000, "18")));
    Sent();
    Command(sip::Command::Answer);
    Sent();
    Receive(Incoming("CANCEL", "crossed", 1));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The CANCEL gets its own 200, with CSeq "1 CANCEL", and the answered call is then ended with
    // a BYE.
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
    // Each tail lists the posts after the two made by placing the call. An answer carrying only
    // payload type 101, or no SDP at all, leads to a BYE; the empty one also posts 488.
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
        // The offset of 2 skips the two posts made by PlaceCall.
        EXPECT_EQ(Posts(events.begin() + static_cast<std::ptrdiff_t>(before) + 2, events.end()),
                  c.tail)
            << c.statusLine;
        ASSERT_FALSE(sent.empty());
        // Every final answer to an INVITE is acknowledged first.
        EXPECT_EQ(FirstLine(sent[0]).substr(0, 4), "ACK ");
        if (sent.size() > 1) {  // the BYE: once answered, the stack is free for the next call
            EXPECT_EQ(FirstLine(sent[1]).substr(0, 4), "BYE ");
            // Answering the BYE and letting 4 s pass frees the agent for the next case's call.
            Receive(Answer(sent[1], "SIP/2.0 200 OK"));
            Advance(4);
        }
    }
}

TEST_F(CallFlowTest, ASecondChallengeToTheCredentialsRefusesTheCall) {
    const std::string invite = PlaceCall();
    const std::string challenge = "Proxy-Authenticate: Digest realm=\"testbed\", nonce=\"n1\"\r\n";
    Receive(Answer(invite, "SIP/2.0 407 Proxy Authentication Required", challenge));
    std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    const std::string credentialed = sent[1];
    // Only a new nonce: the INVITE goes again as a new transaction.
    Receive(Answer(credentialed, "SIP/2.0 407 Proxy Authentication Required",
                   "Proxy-Authenticate: Digest realm=\"testbed\", nonce=\"n2\", stale=true\r\n"));
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // Each ACK is the transaction of the INVITE its answer belongs to.
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "102 ACK");
    EXPECT_EQ(HeaderValue(sent[0], "Via"), HeaderValue(credentialed, "Via"));
    const std::string renewed = sent[1];
    EXPECT_EQ(HeaderValue(renewed, "CSeq"), "103 INVITE");
    // The renewed INVITE is a new transaction, so its branch differs and its CSeq rises to 103.
    EXPECT_NE(HeaderValue(renewed, "Via"), HeaderValue(credentialed, "Via"));
    EXPECT_NE(HeaderValue(renewed, "Proxy-Authorization").find("nonce=\"n2\""), std::string::npos);

    // A late 407 to an earlier INVITE is acknowledged and changes nothing.
    Receive(Answer(credentialed, "SIP/2.0 407 Proxy Authentication Required", challenge));
    EXPECT_EQ(FirstLines(Sent()).size(), 1u);
    // A challenge to the credentials just sent: refused, the call ends.
    Receive(Answer(renewed, "SIP/2.0 407 Proxy Authentication Required", challenge));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "103 ACK");
    EXPECT_EQ(HeaderValue(sent[0], "Via"), HeaderValue(renewed, "Via"));
    EXPECT_EQ(Events(), (Posts{{kEvent, 2}, {kEvent, 2}, {kEvent, 407}}));
    Advance(4);
    EXPECT_TRUE(Sent().empty());
    // The call after the refusal goes out, so nothing of the failed call blocks it.
    PlaceCall();  // the stack is free for the next call
}

TEST_F(CallFlowTest, RingingWithoutTryingStopsTheInviteResends) {
    const std::string invite = PlaceCall();
    // A 180 with no 100 before it still stops the INVITE resends due at 4 s and 6 s.
    Receive(Answer(invite, "SIP/2.0 180 Ringing"));
    Advance(4);
    Advance(2);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Events(), (Posts{{kEvent, 2}, {kEvent, 2}, {kEvent, 180}}));
}

TEST_F(CallFlowTest, AnAnswerAfterOurCancelIsAcknowledgedAndEndedWithBye) {
    // Runs once with the CANCEL unanswered and once with it answered with 200, 4 s before the
    // INVITE's 200 arrives.
    for (const bool cancelAnswered : {false, true}) {
        const std::string invite = PlaceCall();
        Receive(Answer(invite, "SIP/2.0 100 Trying"));
        Command(sip::Command::HangUp);
        const std::string cancel = Sent().at(0);
        ASSERT_EQ(FirstLine(cancel).substr(0, 7), "CANCEL ");
        if (cancelAnswered) {
            Receive(Answer(cancel, "SIP/2.0 200 OK"));
            Advance(4);  // the call is gone
            Sent();      // the CANCEL once more
        }
        // A 200 that arrives after the CANCEL is acknowledged and then ended with a BYE. Both go
        // to the far end's Contact, and the BYE takes CSeq 102.
        Receive(Answer(invite, "SIP/2.0 200 OK", "", Sdp("127.0.0.1", 30000, "18")));
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(FirstLines(sent).size(), 2u) << cancelAnswered;
        EXPECT_EQ(FirstLine(sent[0]), "ACK sip:far@127.0.0.1:5090 SIP/2.0");
        EXPECT_EQ(FirstLine(sent[1]), "BYE sip:far@127.0.0.1:5090 SIP/2.0");
        EXPECT_EQ(HeaderValue(sent[1], "CSeq"), "102 BYE");
        Receive(Answer(sent[1], "SIP/2.0 200 OK"));
        Advance(4);
        Sent();
    }
    // The media never started.
    EXPECT_TRUE(MediaSteps().empty());
}

TEST_F(CallFlowTest, ACallRightAfterHangingUpGoesOutAtOnceAndARefusedOneIsTold) {
    const std::string invite = PlaceCall();
    Receive(Answer(invite, "SIP/2.0 200 OK", "", Sdp("127.0.0.1", 30000, "18")));
    Sent();
    // A second call while one is up is refused, and the window hears of it.
    Command(sip::Command::PlaceCall, "601");
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Events().back(), (std::pair<std::uint32_t, std::uint64_t>{kEvent, 2001}));
    Command(sip::Command::HangUp);
    ASSERT_EQ(FirstLine(Sent().at(0)).substr(0, 4), "BYE ");
    // The BYE is not answered yet: the next call goes out all the same.
    Command(sip::Command::PlaceCall, "602");
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(FirstLine(sent[0]).substr(0, 14), "INVITE sip:602");
}

TEST_F(CallFlowTest, HugeNumbersFromTheNetworkAreBounded) {
    const std::string invite = PlaceCall();
    std::string answer = Answer(invite, "SIP/2.0 200 OK", "", Sdp("127.0.0.1", 30000, "18"));
    // The answer's CSeq is raised to 2147483647, the largest 32-bit signed value.
    answer.replace(answer.find("CSeq: 101"), 9, "CSeq: 2147483647");
    Receive(answer);
    Sent();
    Command(sip::Command::HangUp);
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // A BYE normally takes the last CSeq plus one, as 103 after 102. At this maximum the number
    // stays where it is instead of going past it.
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "2147483647 BYE");
}

TEST_F(CallFlowTest, RequestsWithoutTheirIdentifyingHeadersAreDropped) {
    const std::string offer = Sdp("127.0.0.1", 40000, "18");
    const std::string invite = Incoming("INVITE", "in9", 1, offer);
    const std::string callId = "Call-ID: in9@127.0.0.1\r\n";
    std::string emptyCallId = invite;
    emptyCallId.replace(emptyCallId.find(callId), callId.size(), "Call-ID: \r\n");
    // Each of Call-ID, CSeq, To and From is removed in turn. Each broken INVITE must draw no
    // answer at all, not even a 100.
    for (const std::string& header :
         {callId, std::string("CSeq: 1 INVITE\r\n"), std::string("To: <sip:2001@127.0.0.1>\r\n"),
          std::string("From: \"Far End\" <sip:5551234@127.0.0.1>;tag=far\r\n")}) {
        std::string broken = invite;
        broken.erase(broken.find(header), header.size());
        Receive(broken);
        EXPECT_TRUE(Sent().empty()) << header;
    }
    // A Call-ID header that is present but empty is dropped the same way.
    Receive(emptyCallId);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Events().empty());
    // Nothing was left behind: the next call is placed.
    PlaceCall();
}

TEST_F(CallFlowTest, IncomingCallRingsIsAnsweredAndEndsWithTheFarEndsBye) {
    const std::string offer = Sdp("127.0.0.1", 40000, "0 4 101");
    const std::string invite = Incoming("INVITE", "in1", 1, offer);
    // An incoming INVITE is answered at once with 100 and 180, and 3000 is posted.
    Receive(invite);
    EXPECT_EQ(FirstLines(Sent()),
              (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing"}));
    EXPECT_EQ(Events(), (Posts{{kEvent, 3000}}));
    const IncomingCaller caller = agent->Caller();
    // The caller number and display name come from From, and requestUser comes from the
    // Request-URI's user part.
    EXPECT_EQ(caller.callerNumber, "5551234");
    EXPECT_EQ(caller.displayName, "Far End");
    EXPECT_EQ(caller.requestUser, "2001");

    // The retransmission draws 100 and 180 again but posts nothing new, as the single 3000 at the
    // end shows.
    Receive(invite);  // a retransmission creates nothing
    EXPECT_EQ(FirstLines(Sent()),
              (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing"}));
    // A second call while one rings draws 100 and 486.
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
    // Contact takes the caller's user part with the transport's own port.
    EXPECT_EQ(HeaderValue(sent[0], "Contact"),
              "<sip:5551234@127.0.0.1:" + std::to_string(transport.LocalPort()) + ">");
    const std::size_t bodyAt = sent[0].find("\r\n\r\n") + 4;
    // Content-Length equals the number of bytes after the blank line.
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

TEST_F(CallFlowTest, OurAnswerIsResentUntilTheAckAndWithoutAckTheCallEnds) {
    const std::string offer = Sdp("127.0.0.1", 40000, "18");
    // The first round receives the ACK after two resends. The second never does, so the resends go
    // on until the call ends.
    for (const bool acknowledged : {true, false}) {
        const std::string callId = acknowledged ? "acked" : "lost";
        Receive(Incoming("INVITE", callId, 1, offer));
        Sent();
        Command(sip::Command::Answer);
        const std::string answer = Sent().at(0);
        // Resends come 1 s after the answer, then 2 s after that, at 3 s.
        Advance(1);
        EXPECT_EQ(Sent(), std::vector<std::string>{answer});
        Advance(2);
        EXPECT_EQ(Sent(), std::vector<std::string>{answer});
        if (acknowledged) {
            Receive(Incoming("ACK", callId, 1));
            Advance(4);
            EXPECT_TRUE(Sent().empty());
            // The BYE is answered and 4 s pass, which frees the agent for the second round's
            // INVITE.
            Command(sip::Command::HangUp);
            Receive(Answer(Sent().at(0), "SIP/2.0 200 OK"));
            Advance(4);
            Sent();
            continue;
        }
        // Every 4 s from then on; 32 s after the answer the call ends with BYE.
        for (int second = 3; second < 31; second += 4) {
            Advance(4);
            EXPECT_EQ(Sent(), std::vector<std::string>{answer}) << second;
        }
        Advance(1);
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        // The BYE goes to the caller's Contact URI, and 1000 is posted.
        EXPECT_EQ(FirstLine(sent[0]), "BYE sip:5551234@127.0.0.1:5090 SIP/2.0");
        EXPECT_EQ(Events().back(), (std::pair<std::uint32_t, std::uint64_t>{kEvent, 1000}));
    }
}

TEST_F(CallFlowTest, AReInviteMovesTheMediaOnlyWhenSomethingChanges) {
    // An outgoing call answered in G.711: the re-INVITEs are answered in G.711 too.
    const std::string invite = PlaceCall();
    Receive(Answer(invite, "SIP/2.0 200 OK", "", Sdp("127.0.0.1", 30000, "0 101")));
    Sent();
    const std::string callId = CallIdOf(invite);
    struct Case {
        std::string sdp;
        std::string answered;            // the media line of our answer
        std::vector<std::string> media;  // what the media session is asked
    };
    // Case 1 keeps the address, port and codec, so the media is left alone. Case 2 changes the
    // port, so the media restarts in G.711. Case 3 drops G.711 in favour of G.729. Case 4 puts the
    // call on hold, so the media only stops. Case 5 resumes without a stop, since nothing is
    // running.
    const Case cases[] = {
        {Sdp("127.0.0.1", 30000, "0 18 101"), "m=audio 20002 RTP/AVP 0 18 4 8 101", {}},
        {Sdp("127.0.0.1", 30004, "0"),
         "m=audio 20002 RTP/AVP 0 18 4 8 101",
         {"stop", "prepare 20002", "start 127.0.0.1:30004 G.711 uLaw"}},
        // The call's codec is no longer offered: G.729 (preferred) takes its place.
        {Sdp("127.0.0.1", 30004, "4 18"),
         "m=audio 20002 RTP/AVP 18 4 0 8 101",
         {"stop", "prepare 20002", "start 127.0.0.1:30004 G.729"}},
        {Sdp("0.0.0.0", 30004, "18"), "m=audio 20002 RTP/AVP 18 4 0 8 101", {"stop"}},
        {Sdp("127.0.0.1", 30004, "18"),
         "m=audio 20002 RTP/AVP 18 4 0 8 101",
         {"prepare 20002", "start 127.0.0.1:30004 G.729"}},
    };
    // The far end's re-INVITEs start at CSeq 2.
    int cseq = 1;
    for (const Case& c : cases) {
        const std::size_t before = media.Size();
        std::string reinvite = Incoming("INVITE", callId, ++cseq, c.sdp);
        Receive(reinvite);
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(FirstLines(sent),
                  (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 200 OK"}))
            << c.sdp;
        EXPECT_NE(sent[1].find(c.answered + "\r\n"), std::string::npos) << c.sdp;
        const std::vector<std::string> items = media.Items();
        EXPECT_EQ(std::vector<std::string>(items.begin() + static_cast<std::ptrdiff_t>(before),
                                           items.end()),
                  c.media)
            << c.sdp;
    }
}

TEST_F(CallFlowTest, IncomingCallWithoutAUsableCodecOrCancelledOrRejected) {
    // Offering only types 8 and 101 draws 488 after the automatic 100 and 180, and nothing is
    // posted.
    Receive(Incoming("INVITE", "nocodec", 1, Sdp("127.0.0.1", 40000, "8 101")));
    EXPECT_EQ(FirstLines(Sent()),
              (std::vector<std::string>{"SIP/2.0 100 Trying", "SIP/2.0 180 Ringing",
                                        "SIP/2.0 488 Not Acceptable Here"}));
    EXPECT_TRUE(Events().empty());

    Receive(Incoming("INVITE", "cancelled", 1, Sdp("127.0.0.1", 40000, "18")));
    Sent();
    Receive(Incoming("CANCEL", "cancelled", 1));
    const std::vector<std::string> sent = Sent();
    // A CANCEL while ringing ends the INVITE with 487, sent before the 200 to the CANCEL itself.
    ASSERT_EQ(FirstLines(sent),
              (std::vector<std::string>{"SIP/2.0 487 Request Terminated", "SIP/2.0 200 OK"}));
    EXPECT_EQ(HeaderValue(sent[0], "CSeq"), "1 INVITE");
    EXPECT_EQ(HeaderValue(sent[1], "CSeq"), "1 CANCEL");

    Receive(Incoming("INVITE", "rejected", 1, Sdp("127.0.0.1", 40000, "18")));
    Sent();
    Command(sip::Command::Reject);
    EXPECT_EQ(FirstLines(Sent()), (std::vector<std::string>{"SIP/2.0 486 Busy Here"}));
    // 3000 and 2002, 2005 come from the cancelled call; 3000 and 2001 from the rejected one. The
    // refused call at the start posted nothing.
    EXPECT_EQ(
        Events(),
        (Posts{{kEvent, 3000}, {kEvent, 2002}, {kEvent, 2005}, {kEvent, 3000}, {kEvent, 2001}}));
}

TEST_F(CallFlowTest, NotifyIsAnsweredAndReportedForARegisteredNumberOnly) {
    // Registering 2001 makes it the only number whose NOTIFYs are reported.
    Command(sip::Command::Register, "2001");
    Sent();
    struct Case {
        std::string user;
        std::string event;
        std::string body;
        Posts posts;
    };
    // "YeS" and "yes, not no" count as waiting, and "no" as none. A body without Messages-Waiting,
    // an Event name in other case, or an unregistered user draws only the 200. content-download
    // posts a notice and keeps the body.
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
        // The first "2001" in the text is in the Request-URI, which decides which number is
        // addressed.
        notify.replace(notify.find("2001"), 4, c.user);
        Receive(notify);
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(FirstLines(sent), (std::vector<std::string>{"SIP/2.0 200 OK"})) << c.body;
        // Every NOTIFY gets a 200 carrying an Expires header.
        EXPECT_NE(HeaderValue(sent[0], "Expires"), "");
        const Posts events = Events();
        EXPECT_EQ(Posts(events.begin() + static_cast<std::ptrdiff_t>(before), events.end()),
                  c.posts)
            << c.event << " " << c.body;
    }
    // The body of the content-download NOTIFY can be taken back afterwards.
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
    // Every session shares one flag: InitChannel sets it and destruction clears it.
    explicit SharedEngineMedia(std::atomic<bool>& engine) : engine_(engine) {}
    // If an old session were destroyed after its replacement was initialised, this would clear the
    // flag the new session had set.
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
    // The second Configure replaces a live session. The flag must still be set afterwards, and
    // soundReady must agree.
    for (int round = 0; round < 2; ++round) {
        agent.Configure(configuration, "127.0.0.1");
        EXPECT_TRUE(agent.WithMedia([](CallMedia* media) { return media->Initialised(); }))
            << round;
        EXPECT_TRUE(agent.Settings().soundReady);
    }
}

}  // namespace
}  // namespace dialer::sip

namespace dialer::sip {
namespace {

// Adds a temporary folder to the call-flow fixture so that the process-wide trace can write a file
// there.
class SipTraceTest : public CallFlowTest {
protected:
    // The trace belongs to the process, not the test. Reopening it with an empty path ends its use
    // of a folder that is about to be deleted.
    void TearDown() override { SipTrace::Process().Open({}); }

    // Reads the whole file in binary mode, so CRLFs in the traced messages are kept as they are.
    std::string Trace() const {
        std::ifstream file(folder / "sip.trace", std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    test::TempFolder folder;
};

TEST_F(SipTraceTest, WritesWhatWasSentReceivedAndDroppedButNeverThePin) {
    ASSERT_TRUE(SipTrace::Process().Open((folder / "sip.trace").string()));
    const std::string pin = "pin-Zq9";
    auto command = std::make_unique<StackEvent>();
    command->kind = static_cast<int>(sip::Command::Register);
    command->text = "2001";
    // A distinctive PIN lets the last check search the whole trace for it.
    command->strings = {"1001", pin, ""};
    commands.Push(std::move(command));
    agent->PumpOnce();
    const std::string first = Sent().at(0);
    // Through the transport's receiver, as the proxy's answers come.
    transport.StartReceiver();
    // A 5000-byte datagram is dropped as too long before it reaches the queue.
    proxy.Send(std::string(5000, 'x'), transport.LocalPort());
    proxy.Send(Answer(first, "SIP/2.0 401 Unauthorized",
                      "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"),
               transport.LocalPort());
    // Waits until the receiver has queued the 401, then handles it in one pass.
    ASSERT_TRUE(WaitUntil([this] { return received.Size() > 0; }));
    agent->PumpOnce();
    const std::string challenged = Sent().at(0);
    EXPECT_NE(challenged.find("Authorization: "), std::string::npos);
    Receive("this is no SIP");
    std::string noCallId = Incoming("INVITE", "x1", 1, Sdp("127.0.0.1", 40000, "0"));
    const std::size_t callIdAt = noCallId.find("Call-ID: ");
    // Cuts the Call-ID line together with its CRLF, so the INVITE is dropped for a missing
    // identifying header.
    noCallId.erase(callIdAt, noCallId.find("\r\n", callIdAt) + 2 - callIdAt);
    Receive(noCallId);

    const std::string trace = Trace();
    const std::string local = "127.0.0.1:" + std::to_string(transport.LocalPort());
    const std::string far = "127.0.0.1:" + std::to_string(proxy.Port());
    // Each entry starts with a UTC time to the millisecond, in 24 characters, followed by a space:
    // 25 characters in all.
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
    const std::vector<std::string> heads = {
        "sent " + local + " -> " + far + " " + std::to_string(first.size()) + " bytes\n" + first,
        "dropped (too long) " + far + " -> " + local,
        "received " + far + " -> " + local,
        "sent " + local + " -> " + far + " " + std::to_string(challenged.size()) + " bytes\n" +
            challenged,
        "dropped (not a SIP message) " + far + " -> " + local + " 14 bytes\nthis is no SIP",
        "dropped (no Call-ID, From, To or CSeq) " + far + " -> " + local,
    };
    std::size_t at = 0;
    for (const std::string& head : heads) {
        // Each head is searched for after the previous one, so the entries must appear in this
        // order.
        const std::size_t found = trace.find(head, at);
        ASSERT_NE(found, std::string::npos) << head << "\n--- in ---\n" << trace;
        // The 25 characters just before each head must be its timestamp.
        EXPECT_TRUE(std::regex_search(trace.substr(found - 25, 25), stamp)) << head;
        at = found + head.size();
    }
    // The Authorization header holds only digest hashes, so the PIN itself never appears in the
    // trace.
    EXPECT_EQ(trace.find(pin), std::string::npos);
}

}  // namespace
}  // namespace dialer::sip
