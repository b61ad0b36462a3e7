// Time per message of the SIP core: a received datagram parsed and dispatched by the user
// agent (handlers that do nothing), and each kind of message built and written as text.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/MessagePoster.h"
#include "sip/Placeholders.h"
#include "sip/SipBuilder.h"
#include "sip/SipUserAgent.h"

namespace {

using namespace dialer::sip;

// These are the local and far endpoints used by every builder benchmark.
const Endpoints kEnds{"127.0.0.1", 5062, "127.0.0.2", 5060};

// An INVITE with two Vias, a Record-Route and an SDP body, so parsing walks multi-value headers
// and a body.
const std::string kInvite =
    "INVITE sip:5551000@127.0.0.1:5062 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.2:5060;branch=z9hG4bKa1\r\n"
    "Via: SIP/2.0/UDP 127.0.0.3:5080;branch=z9hG4bKa2\r\n"
    "Record-Route: <sip:127.0.0.2;lr>\r\n"
    "From: \"Bob\" <sip:5551234@127.0.0.2>;tag=far\r\n"
    "To: <sip:5551000@127.0.0.1>\r\n"
    "Call-ID: 3c26b5f8a9e4@127.0.0.3\r\n"
    "CSeq: 7 INVITE\r\n"
    "Contact: <sip:5551234@127.0.0.3:5080>\r\n"
    "Max-Forwards: 69\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 167\r\n\r\n"
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.3\r\n"
    "s=-\r\n"
    "c=IN IP4 127.0.0.3\r\n"
    "t=0 0\r\n"
    "m=audio 30000 RTP/AVP 18 0 4 101\r\n"
    "a=rtpmap:18 G729/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=ptime:20\r\n";

// A 200 OK to an INVITE whose To carries a tag. BuildAck builds its ACK from it.
const std::string kOk =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bKc0ffee\r\n"
    "Record-Route: <sip:127.0.0.3;lr>\r\n"
    "From: <sip:1001@127.0.0.2:5060>;tag=c0ffee\r\n"
    "To: <sip:5551234@127.0.0.2:5060>;tag=far\r\n"
    "Call-ID: c0ffee@127.0.0.1\r\n"
    "CSeq: 101 INVITE\r\n"
    "Contact: <sip:5551234@127.0.0.5:5080>\r\n"
    "Content-Length: 0\r\n\r\n";

// Accepts and discards every post, so no window work enters the timing.
class QuietWindow final : public dialer::platform::MessagePoster {
public:
    bool Post(std::uint32_t, std::uint64_t, std::int64_t) override { return true; }
};

// Every call handler does nothing, except that the Call-ID number and the response code are passed
// to DoNotOptimize. This keeps the parsed results from being optimised away.
class IdleCalls final : public CallHandler {
public:
    void PlaceCall(const StackEvent&) override {}
    void HangUp() override {}
    void Answer() override {}
    void Reject() override {}
    void OnInvite(const IncomingMessage& request) override {
        benchmark::DoNotOptimize(request.message.CallIdNumber());
    }
    void OnBye(const IncomingMessage&) override {}
    void OnCancel(const IncomingMessage&) override {}
    void OnAck(const IncomingMessage&) override {}
    void OnResponse(int code, const IncomingMessage&) override { benchmark::DoNotOptimize(code); }
    void OnTimer(const StackEvent&) override {}
};

// Each iteration makes one datagram event, pushes it onto the received queue and pumps the agent
// once. The event's allocation and the copy of the text are part of the measured time.
void ParseAndDispatch(benchmark::State& state, const std::string& text) {
    EventQueue received;
    EventQueue commands;
    SipTransport transport({0x7F000001, 0, 200}, &received, nullptr);  // never opened
    QuietWindow window;
    UserAgentServices services;
    // The placeholder handlers are kept, but the call handler is swapped for IdleCalls so INVITEs
    // and responses reach code that does nothing.
    services.makeHandlers = [](SipUserAgent& agent) {
        SipHandlers handlers = PlaceholderHandlers(agent);
        handlers.calls = std::make_unique<IdleCalls>();
        return handlers;
    };
    SipUserAgent agent(received, commands, transport, window, services);
    for (auto _ : state) {
        auto datagram = std::make_unique<StackEvent>();
        datagram->kind = static_cast<int>(Received::Datagram);
        datagram->text = text;
        received.Push(std::move(datagram));
        agent.PumpOnce();
    }
    // Setting items to iterations makes the library report messages per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_ParseAndDispatchInvite(benchmark::State& state) {
    ParseAndDispatch(state, kInvite);
}

void BM_ParseAndDispatchResponse(benchmark::State& state) {
    ParseAndDispatch(state, kOk);
}

void BM_BuildRegister(benchmark::State& state) {
    RegistrationCallIds ids;
    for (auto _ : state) {
        // Each REGISTER takes a fresh call ID from ids.Next().
        benchmark::DoNotOptimize(BuildRegister(kEnds, {"5551000", 300, ids.Next(), 1, 5, {}}));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BuildInvite(benchmark::State& state) {
    for (auto _ : state) {
        // The call record is filled inside the loop, so its construction counts toward the time.
        CallRecord call;
        call.callId = "c0ffee0123456789abcdef0123456789";
        call.number = "5551234";
        call.rtpPort = 20002;
        call.rtpAddress = "127.0.0.1";
        call.codecIndex = 1;
        benchmark::DoNotOptimize(BuildInvite(kEnds, call, {"5551000", "1001", {}}));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BuildResponse(benchmark::State& state) {
    // The INVITE is parsed once, outside the loop. The result is dereferenced without a check, so
    // the message must parse.
    const auto request = SipMessage::Parse(kInvite);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildResponse(kEnds, *request, "SIP/2.0 180 Ringing", 180));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BuildAck(benchmark::State& state) {
    const auto ok = SipMessage::Parse(kOk);
    for (auto _ : state) {
        // Both building the ACK and writing it as text are timed.
        auto ack = BuildAck(*ok, kEnds, "5551234");
        benchmark::DoNotOptimize(ack->Serialise());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ParseAndDispatchInvite);
BENCHMARK(BM_ParseAndDispatchResponse);
BENCHMARK(BM_BuildRegister);
BENCHMARK(BM_BuildInvite);
BENCHMARK(BM_BuildResponse);
BENCHMARK(BM_BuildAck);
BENCHMARK_MAIN();
