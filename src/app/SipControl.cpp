/*
 * Drives the SIP core on behalf of the main window. Init opens the SIP port, a loopback listener
 * and the user agent. Configure stores the credentials, rebinds the ports, configures the agent
 * and starts the worker and receiver threads once per Init. The call methods turn user actions
 * into commands pushed onto the queue the agent was given. A Configure made before Init only keeps
 * the credentials for MakeCall and Register. A SIP port that cannot be opened or rebound is
 * reported to the window as kSipPortFailed.
 */
#include "app/SipControl.h"

#include <cerrno>

#include "app/SessionCodes.h"
#include "platform/Md5.h"
#include "platform/SecureRandom.h"
#include "platform/SystemClock.h"
#include "sip/StackMessages.h"

namespace dialer::app {

// The SIP core posts the same numbers under its own names.
static_assert(kSessionEvent == sip::kSessionEventMessage);
static_assert(kCallAbandoned == sip::kCallAbandonedMessage);
// Pairs the window's event codes with the core's own; the static_assert below stops the build if
// any pair differs, so both sides can post and switch on the same numbers.
constexpr int kSharedCodes[][2] = {
    {kEventCalling, sip::kCallSettingUp},           {kEventRemoteRinging, sip::kRemoteRinging},
    {kEventEarlyMedia, sip::kEarlyMedia},           {kEventConnected, sip::kCallConnected},
    {kEventAnswerUnusable, sip::kAnswerUnusable},   {kEventCallEnded, sip::kCallEnded},
    {kEventCancelSent, sip::kCancelSent},           {kEventEndedLocally, sip::kCallEndedLocally},
    {kEventRemoteCancelled, sip::kRemoteCancelled}, {kEventMailWaiting, sip::kMailWaiting},
    {kEventNoMailWaiting, sip::kNoMailWaiting},     {kEventRemoteHungUp, sip::kRemoteHungUp},
    {kEventIncomingCall, sip::kIncomingCall},
};
constexpr bool SharedCodesAgree() {
    for (const auto& pair : kSharedCodes) {
        if (pair[0] != pair[1]) {
            return false;
        }
    }
    return true;
}
static_assert(SharedCodesAgree());

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr int kDefaultSipPort = 5060;

// Valid UDP ports are 1 to 65535, so 0 and negative values are refused rather than passed to the
// system.
bool IsPort(int port) {
    return port > 0 && port <= 65535;
}

}  // namespace

SipControl::SipControl(Clock clock, sip::UserAgentServices services)
    : clock_(clock ? std::move(clock) : Clock(&platform::SecondsSinceEpoch)),
      services_(std::move(services)) {
    if (!services_.clock) {
        services_.clock = clock_;
    }
}

SipControl::~SipControl() = default;

int SipControl::RefuseInvalidPort() {
    // Shows the same language error as an invalid socket argument, so a bad port in the settings
    // looks like a failed open.
    sip::ShowLanguageError(services_.alerts, sip::SocketErrorKey(EINVAL));
    return EINVAL;
}

bool SipControl::Init(platform::MessagePoster& window, int localPort) {
    // Each Init starts over: the agent is destroyed before the transports it was given references
    // to.
    agent_.reset();
    listener_.reset();
    transport_.reset();
    // Cleared so that the next successful Configure starts the threads of the new agent.
    threadsStarted_ = false;
    window_ = &window;

    transport_ = std::make_unique<sip::SipTransport>(
        sip::SipTransport::Options{0, localPort, kSipMinimumLength}, &received_, services_.alerts);
    // An invalid port opens nothing and yields EINVAL. Any nonzero result discards the transport
    // and leaves agent_ empty, so later Configure calls only store the credentials.
    if ((IsPort(localPort) ? transport_->Open() : RefuseInvalidPort()) != 0) {
        transport_.reset();
        window.Post(kSipPortFailed, 0, 0);
        return false;
    }
    // The listener is best effort and silent: without it only raw text from other
    // programs on this machine is missed.
    listener_ = std::make_unique<sip::SipTransport>(
        sip::SipTransport::Options{kLoopback, kLocalListenerPort, 1}, &received_, nullptr);
    listener_->Open();
    agent_ =
        std::make_unique<sip::SipUserAgent>(received_, commands_, *transport_, window, services_);
    // The crypto library loads its configuration and seeds its generator on first use,
    // about a millisecond: here, rather than in the first call's Call-ID or the first
    // answer to a challenge.
    platform::RandomHex(1);
    platform::Md5Hex({});
    return true;
}

int SipControl::Configure(const SipConfiguration& configuration) {
    // Returns 2 without storing anything when the user, password or proxy is missing, so the
    // earlier credentials stay in effect.
    if (configuration.user.empty() || configuration.password.empty() ||
        configuration.proxyHost.empty()) {
        return 2;
    }
    user_ = configuration.user;
    pin_ = configuration.password;
    configuration_ = configuration;
    if (!agent_) {
        return 0;  // no stack yet: the credentials wait for it
    }
    int result = 0;
    // A port that cannot be bound returns 3 but goes on: the agent is still configured and its
    // threads started, on the port it had before.
    if ((IsPort(configuration.localPort) ? transport_->Rebind(configuration.localPort, &received_)
                                         : RefuseInvalidPort()) != 0) {
        window_->Post(kSipPortFailed, 0, 0);  // the stack stays on the port it had
        result = 3;
    }
    listener_->Rebind(kLocalListenerPort, &received_);
    agent_->Configure(configuration,
                      LocalAddressTowards(configuration.proxyHost, configuration.proxyPort));
    // Threads start once per Init; later Configure calls only rebind and reconfigure.
    if (!threadsStarted_) {
        agent_->StartWorker();
        transport_->StartReceiver();
        listener_->StartReceiver();
        threadsStarted_ = true;
    }
    return result;
}

// Finds the local address used to reach the proxy by connecting a UDP probe socket and reading its
// local endpoint. A host that does not parse, a loopback proxy, a failed open or connect, or a
// zero local address all give 127.0.0.1.
std::string SipControl::LocalAddressTowards(const std::string& proxyHost, int proxyPort) {
    const std::string loopback = "127.0.0.1";
    const std::optional<std::uint32_t> proxy = platform::UdpEndpoint::ParseAddress(proxyHost);
    if (!proxy || (*proxy >> 24) == 127) {
        return loopback;
    }
    // A proxy port of 0 is probed as port 5060.
    const auto port = static_cast<std::uint16_t>(IsPort(proxyPort) ? proxyPort : kDefaultSipPort);
    std::optional<platform::UdpSocket> probe = platform::UdpSocket::Open();
    if (!probe || probe->Connect({*proxy, port}) != 0) {
        return loopback;
    }
    const std::optional<platform::UdpEndpoint> local = probe->LocalEndpoint();
    return local && local->address != 0 ? local->AddressText() : loopback;
}

std::string SipControl::NewCallId() {
    constexpr std::size_t kCallIdBytes = 16;
    return platform::RandomHex(kCallIdBytes);
}

int SipControl::MakeCall(const std::string& number, int rtpPort, int codecChoice) {
    // Without stored credentials this returns 4 and queues nothing.
    if (user_.empty() || pin_.empty()) {
        return 4;
    }
    auto event = std::make_unique<sip::StackEvent>();
    event->text = number;
    event->callId = NewCallId();
    // A port of 0 or less is replaced by the default RTP port; the credentials travel with each
    // call.
    event->numbers[0] = rtpPort <= 0 ? kDefaultRtpPort : rtpPort;
    event->numbers[1] = codecChoice;
    event->strings[0] = user_;
    event->strings[1] = pin_;
    Queue(sip::Command::PlaceCall, std::move(event));
    return 0;
}

void SipControl::SendDigit(char key) {
    // '0' to '9' map to 0 to 9, '*' to 10 and '#' to 11. Any other key queues nothing.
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
    // The registration carries the DID list along with the credentials last accepted by Configure,
    // which are empty if none was accepted.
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
    // Before Init there is no agent, so an empty caller is returned.
    if (!agent_) {
        return {};
    }
    const sip::IncomingCaller caller = agent_->Caller();
    return {caller.callerNumber, caller.displayName, caller.callId, caller.requestUser};
}

void SipControl::PrepareForSettings() {
    // Before Init there is no agent, so this does nothing.
    if (agent_) {
        agent_->PrepareForSettings();
    }
}

void SipControl::ApplyAudioDevice(const std::string& name, int index) {
    if (agent_) {
        agent_->ApplyAudioDevice(name, index);
    }
}

void SipControl::Queue(sip::Command command, std::unique_ptr<sip::StackEvent> event) {
    // Commands without data still get an empty event, because the command kind travels inside the
    // event.
    if (!event) {
        event = std::make_unique<sip::StackEvent>();
    }
    event->kind = static_cast<int>(command);
    commands_.Push(std::move(event));
}

}  // namespace dialer::app
