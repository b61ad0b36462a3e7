// Datagrams through the user agent's parse and dispatch. The handlers stand in for the
// real ones and build from each message what those would build: responses, ACK, CANCEL
// and BYE, and the SDP, expiry and challenge readings. Nothing is sent: the transport
// is never opened. The first byte chooses the source port (low bit: 65001 or higher).

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SipFuzzDatagram.h"
#include "platform/MessagePoster.h"
#include "sip/SdpBody.h"
#include "sip/SipBuilder.h"
#include "sip/SipTemplates.h"
#include "sip/SipUserAgent.h"

namespace {

using namespace dialer::sip;

const Endpoints kEnds{"127.0.0.1", 5062, "127.0.0.2", 5060};

void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

void Exercise(const IncomingMessage& incoming) {
    const SipMessage& message = incoming.message;
    // Nothing without Call-ID, From, To and CSeq reaches the handlers.
    Check(message.HasIdentifyingHeaders());
    for (const int selector : {100, 200, 201, 302, 401, 407, kSelectorByeAnswer}) {
        ResponseExtras extras;
        extras.contactUser = message.RequestUri().user;
        extras.body = message.FirstBody().value_or("");
        extras.realm = message.From().uri.host;
        const auto response = BuildResponse(kEnds, message, "SIP/2.0 200 OK", selector, extras);
        Check(!response || response->size() <= kMessageBufferSize);
    }
    // A derived request may fail to be written (then nothing is sent). What the parser
    // library writes of a header it parsed from garbage need not read back, so that is not
    // asked here.
    const auto written = [](std::optional<SipMessage> derived) {
        if (derived) {
            (void)derived->Serialise();
        }
    };
    const std::string user = message.To().uri.user;
    written(BuildAck(message, kEnds, user));
    written(BuildCancel(message, kEnds, user));
    written(BuildIncomingBye(message, message, kEnds, 2));
    written(BuildBye(message, kEnds, user,
                     std::min(DecimalValue(message.CSeqNumber()), INT_MAX - 1) + 1));
    if (const auto sdp = ReadSdp(message)) {
        Check(sdp->port >= 0 && sdp->port <= 65535);
    }
    Check(message.GrantedExpiry().value_or(0) >= 0 &&
          message.GrantedExpiry().value_or(0) <= SipMessage::kLongestExpiry);
    (void)message.FirstChallenge(ChallengeHeader::WwwAuthenticate);
    (void)message.FirstChallenge(ChallengeHeader::ProxyAuthenticate);
    for (int position = 0; position < message.ContactCount(); ++position) {
        (void)message.ContactParameter(position, "expires");
    }
    (void)message.Header("event");
    (void)message.ViaBranch(0);
}

class FuzzCalls final : public CallHandler {
public:
    void PlaceCall(const StackEvent&) override {}
    void HangUp() override {}
    void Answer() override {}
    void Reject() override {}
    void OnInvite(const IncomingMessage& request) override { Exercise(request); }
    void OnBye(const IncomingMessage& request) override { Exercise(request); }
    void OnCancel(const IncomingMessage& request) override { Exercise(request); }
    void OnAck(const IncomingMessage& request) override { Exercise(request); }
    void OnResponse(int code, const IncomingMessage& response) override {
        Check(code >= 100 && code <= 699);
        Exercise(response);
    }
    void OnTimer(const StackEvent&) override {}
};

class FuzzRegistrations final : public RegistrationHandler {
public:
    void Register(const StackEvent&) override {}
    void UnregisterAll() override {}
    void OnResponse(int code, const IncomingMessage& response) override {
        Check(code >= 100 && code <= 699);
        Exercise(response);
    }
    void OnTimer(const StackEvent&) override {}
};

class FuzzNotifications final : public NotifyHandler {
public:
    void OnNotify(const IncomingMessage& request) override { Exercise(request); }
};

class QuietWindow final : public dialer::platform::MessagePoster {
public:
    bool Post(std::uint32_t, std::uint64_t, std::int64_t) override { return true; }
};

struct Rig {
    Rig() {
        UserAgentServices services;
        services.clock = [] { return std::int64_t{1'700'000'000}; };
        services.makeHandlers = [](SipUserAgent&) {
            return SipHandlers{std::make_unique<FuzzRegistrations>(), std::make_unique<FuzzCalls>(),
                               std::make_unique<FuzzNotifications>()};
        };
        agent = std::make_unique<SipUserAgent>(received, commands, transport, window, services);
        agent->WithRegistrations([](CallMap& map) { map["reg1"].callId = "reg1"; });
    }
    EventQueue received;
    EventQueue commands;
    SipTransport transport{{0x7F000001, 0, 200}, &received, nullptr};
    QuietWindow window;
    std::unique_ptr<SipUserAgent> agent;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Rig rig;
    if (size == 0) {
        return 0;
    }
    dialer::sip::fuzzing::PushDatagram(rig.received, data, size);
    rig.agent->PumpOnce();
    (void)rig.agent->TakeRawText();
    return 0;
}
