#include "app/SipControl.h"

#include <chrono>

#include "app/SessionCodes.h"
#include "platform/Md5.h"

namespace dialer::app {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SipControl::SipControl(Clock clock) : clock_(clock ? std::move(clock) : Clock(&SystemSeconds)) {}

SipControl::~SipControl() = default;

bool SipControl::Init(platform::MessagePoster& window, int localPort) {
    if (localPort > 0 && localPort <= 65535) {
        sipSocket_ = platform::UdpSocket::Bind({0, static_cast<std::uint16_t>(localPort)});
    }
    if (!sipSocket_) {
        sipSocket_.reset();
        window.Post(kSipPortFailed, 0, 0);
        return false;
    }
    // The listener is best effort: another copy on this machine may hold the port.
    localListener_ = platform::UdpSocket::Bind({kLoopback, kLocalListenerPort});
    return true;
}

int SipControl::Configure(const SipConfiguration& configuration) {
    if (configuration.user.empty() || configuration.password.empty() ||
        configuration.proxyHost.empty()) {
        return 2;
    }
    user_ = configuration.user;
    pin_ = configuration.password;
    configuration_ = configuration;
    return 0;
}

std::string SipControl::CallIdFor(std::int64_t seconds, const std::string& number,
                                  const std::string& user, const std::string& pin) {
    return platform::Md5Hex(std::to_string(seconds) + number + user + pin);
}

int SipControl::MakeCall(const std::string& number, int rtpPort, int codecChoice) {
    if (user_.empty() || pin_.empty()) {
        return 4;
    }
    auto event = std::make_unique<sip::StackEvent>();
    event->text = number;
    event->callId = CallIdFor(clock_(), number, user_, pin_);
    event->numbers[0] = rtpPort <= 0 ? kDefaultRtpPort : rtpPort;
    event->numbers[1] = codecChoice;
    event->strings[0] = user_;
    event->strings[1] = pin_;
    Queue(sip::Command::PlaceCall, std::move(event));
    return 0;
}

void SipControl::SendDigit(char key) {
    int digit = -1;
    if (key >= '0' && key <= '9') {
        digit = key - '0';
    } else if (key == '*') {
        digit = 10;
    } else if (key == '#') {
        digit = 11;
    }
    if (digit < 0) {
        return;  // not a key of the dial pad
    }
    auto event = std::make_unique<sip::StackEvent>();
    event->numbers[0] = digit;
    Queue(sip::Command::SendDigit, std::move(event));
}

void SipControl::HangUp() {
    Queue(sip::Command::HangUp);
}

void SipControl::SetSpeakerLevel(int level) {
    auto event = std::make_unique<sip::StackEvent>();
    event->numbers[0] = level;
    Queue(sip::Command::SpeakerLevel, std::move(event));
}

void SipControl::SetMicLevel(int level) {
    auto event = std::make_unique<sip::StackEvent>();
    event->numbers[0] = level;
    Queue(sip::Command::MicrophoneLevel, std::move(event));
}

void SipControl::Register(const std::string& didList) {
    auto event = std::make_unique<sip::StackEvent>();
    event->text = didList;
    event->strings[0] = user_;
    event->strings[1] = pin_;
    Queue(sip::Command::Register, std::move(event));
}

void SipControl::Answer() {
    Queue(sip::Command::Answer);
}

void SipControl::Reject() {
    Queue(sip::Command::Reject);
}

void SipControl::UnregisterAll() {
    Queue(sip::Command::UnregisterAll);
}

CallerInfo SipControl::GetCaller() const {
    // The user agent records the caller of an incoming call; until it exists there is
    // no caller to report.
    return {};
}

void SipControl::PrepareForSettings() {}

void SipControl::ApplyAudioDevice(const std::string& /*name*/, int /*index*/) {}

void SipControl::Queue(sip::Command command, std::unique_ptr<sip::StackEvent> event) {
    if (!event) {
        event = std::make_unique<sip::StackEvent>();
    }
    event->kind = static_cast<int>(command);
    commands_.Push(std::move(event));
}

}  // namespace dialer::app
