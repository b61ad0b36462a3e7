// Datagrams through the working stack: registrations, calls and notifications handle
// whatever arrives, with the window's answer, reject and hang-up commands in between, so
// that the call states carry over from one input to the next. Nothing reaches the
// network: the transport is never opened. Byte 0 chooses the source port (bit 0) and a
// command after the datagram (bits 1-2: none, answer, reject, hang up); the clock moves
// on with every input so that timers fire.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "SipFuzzDatagram.h"
#include "platform/MessagePoster.h"
#include "sip/CallMedia.h"
#include "sip/SipUserAgent.h"

namespace {

using namespace dialer::sip;

class QuietWindow final : public dialer::platform::MessagePoster {
public:
    bool Post(std::uint32_t, std::uint64_t, std::int64_t) override { return true; }
};

// A media session that accepts every step and keeps nothing.
class AcceptingMedia final : public CallMedia {
public:
    bool InitChannel(const std::string&, int) override { return true; }
    bool Initialised() const override { return true; }
    void SendDigit(int) override {}
    void SetSpeakerLevel(int) override {}
    void SetMicLevel(int) override {}
    bool PrepareLocalPort(int) override { return true; }
    bool StartMedia(const std::string&, int, const std::string&) override { return true; }
    void StopMedia() override {}
};

std::atomic<std::int64_t> now{1'700'000'000};

struct Rig {
    Rig() {
        UserAgentServices services;
        services.clock = [] { return now.load(); };
        services.makeMedia = [] { return std::make_unique<AcceptingMedia>(); };
        agent = std::make_unique<SipUserAgent>(received, commands, transport, window, services);
        SipConfiguration configuration;
        configuration.proxyHost = "127.0.0.2";
        configuration.proxyPort = 5060;
        configuration.firstRtpPort = 20000;
        configuration.lastRtpPort = 20100;
        configuration.codecIndex = 1;
        agent->Configure(configuration, "127.0.0.1");
        agent->WithRegistrations([](CallMap& map) {
            CallRecord& record = map["reg1"];
            record.callId = "reg1";
            record.number = "2001";
            record.state = kRegistered;
            record.requestedExpiry = 300;
        });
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
    static constexpr Command kCommands[] = {Command::Answer, Command::Reject, Command::HangUp};
    const int choice = (data[0] >> 1) & 3;
    if (choice != 0) {
        auto command = std::make_unique<StackEvent>();
        command->kind = static_cast<int>(kCommands[choice - 1]);
        rig.commands.Push(std::move(command));
    }
    rig.agent->PumpOnce();
    now += 5;
    for (int pass = 0; pass < 2; ++pass) {
        rig.agent->Timers().RunPass();
        rig.agent->PumpOnce();
    }
    (void)rig.agent->TakeRawText();
    (void)rig.agent->TakeContentText();
    return 0;
}
