#include "sip/SipUserAgent.h"

#include <utility>

#include "platform/SystemClock.h"
#include "sip/Placeholders.h"
#include "sip/SipMethodTable.h"
#include "sip/SipTrace.h"
#include "sip/StackHandlers.h"

namespace dialer::sip {
namespace {

// The relay: any datagram longer than this is used.
constexpr std::size_t kRelayMinimumLength = 1;

}  // namespace

SipUserAgent::SipUserAgent(EventQueue& received, EventQueue& commands, SipTransport& transport,
                           platform::MessagePoster& window, UserAgentServices services)
    : received_(received),
      commands_(commands),
      transport_(transport),
      window_(window),
      services_(std::move(services)),
      parser_(ParserTable()),
      timers_(services_.clock ? services_.clock : TimerQueue::Clock(&platform::SecondsSinceEpoch)),
      relay_({0, 0, kRelayMinimumLength}, &received, services_.alerts),
      relayRtcp_({0, 0, kRelayMinimumLength}, &received, nullptr) {
    if (services_.natProbe == nullptr) {
        ownedProbe_ = std::make_unique<NatTestNotRun>();
        services_.natProbe = ownedProbe_.get();
    }
    if (!services_.makeMedia) {
        services_.makeMedia = [] { return std::make_unique<MediaNotBuilt>(); };
    }
    media_ = services_.makeMedia();
    handlers_ = services_.makeHandlers ? services_.makeHandlers(*this) : StackHandlers(*this);
    const auto wake = [this] { worker_.Wake(); };
    commands_.SetPushListener(wake);
    received_.SetPushListener(wake);
    timers_.SetFiredListener(wake);
    timers_.Start();
    auto keepAlive = std::make_unique<StackEvent>();
    keepAlive->kind = static_cast<int>(Timer::KeepAlive);
    timers_.Schedule(std::move(keepAlive), kKeepAliveSeconds);
}

SipUserAgent::~SipUserAgent() {
    natTests_.Stop();  // a test in progress ends at its next pass
    // The queues belong to the caller and outlive the user agent: once the listeners are
    // gone, no push reaches the worker any more.
    commands_.SetPushListener({});
    received_.SetPushListener({});
    timers_.SetFiredListener({});
    const bool worked = worker_.Running();
    worker_.Stop();  // after the pass in progress: nothing below races the worker
    if (worked) {
        DrainCommands();
    }
    timers_.Stop();
    handlers_ = {};
    calls_.clear();
    {
        const std::lock_guard lock(dataMutex_);
        registrations_.clear();
        caller_ = {};
    }
    const std::lock_guard lock(mediaMutex_);
    if (media_) {
        media_->StopMedia();
        media_.reset();
    }
}

void SipUserAgent::Configure(const SipConfiguration& configuration,
                             const std::string& localAddress) {
    {
        const std::lock_guard lock(settingsMutex_);
        settings_.endpoints = {localAddress, transport_.LocalPort(), configuration.proxyHost,
                               configuration.proxyPort};
        settings_.stunServer = configuration.stunServer;
        settings_.stunServerPort = configuration.stunServerPort;
        settings_.stunOn = configuration.stunOn != 0;
        settings_.audioDeviceName = configuration.audioDeviceName;
        settings_.firstRtpPort = configuration.firstRtpPort;
        settings_.lastRtpPort = configuration.lastRtpPort;
        settings_.currentRtpPort = configuration.firstRtpPort;
        settings_.excludedRtpPort = configuration.vpnRelayPort;
        settings_.codecIndex = configuration.codecIndex;
        settings_.vpnOn = configuration.vpnOn != 0;
        settings_.vpnServerAddress = configuration.vpnServerAddress;
        settings_.vpnServerPort = configuration.vpnServerPort;
        settings_.vpnFraming = configuration.vpnFraming;
    }
    if (configuration.audioDeviceIndex >= 0) {
        RebuildMedia(configuration.audioDeviceName, configuration.audioDeviceIndex);
    }
    ConfigureRelay(configuration);
    PrepareMediaPortWhenIdle();  // the first call's port, or none with STUN off
    const std::lock_guard lock(settingsMutex_);
    configuredNat_ = {};
    if (settings_.stunOn) {
        StartNatTestLocked(configuration.firstRtpPort);
    } else {
        ++natTestGeneration_;  // a test still running no longer counts
        natTests_.Cancel();
        natTestPending_ = false;
        settings_.natType = kNatTypeUnknown;
        worker_.Wake();  // commands held for an earlier test go now
    }
}

void SipUserAgent::StartNatTestLocked(int localPort) {
    const std::uint64_t generation = ++natTestGeneration_;
    natTestPending_ = true;
    settings_.natType = kNatTypeUnknown;
    natTests_.Run([this, generation, localPort, server = settings_.stunServer,
                   port = settings_.stunServerPort](std::stop_token stop) {
        const NatProbeResult result = services_.natProbe->Run(server, port, localPort, stop);
        if (stop.stop_requested()) {
            return;  // cut short: no classification, and nothing waits for it any more
        }
        {
            const std::lock_guard lock(settingsMutex_);
            if (generation != natTestGeneration_) {
                return;  // a later configuration or test replaced this one
            }
            configuredNat_ = result;
            settings_.natType = result.ran ? result.natType : kNatTypeUnknown;
            natTestPending_ = false;
        }
        worker_.Wake();  // held REGISTERs go now
    });
}

bool SipUserAgent::NatTestPending() const {
    const std::lock_guard lock(settingsMutex_);
    return natTestPending_;
}

void SipUserAgent::ConfigureRelay(const SipConfiguration& configuration) {
    relayRoutes_.Clear();
    const std::optional<platform::UdpEndpoint> server =
        configuration.vpnServerPort > 0 && configuration.vpnServerPort <= 65535
            ? platform::UdpEndpoint::FromText(
                  configuration.vpnServerAddress,
                  static_cast<std::uint16_t>(configuration.vpnServerPort))
            : std::nullopt;
    const std::optional<platform::UdpEndpoint> proxy =
        configuration.proxyPort > 0 && configuration.proxyPort <= 65535
            ? platform::UdpEndpoint::FromText(configuration.proxyHost,
                                              static_cast<std::uint16_t>(configuration.proxyPort))
            : std::nullopt;
    // The relay socket exists in VPN mode only. A relay server that is no IPv4 address
    // leaves it open but relaying nothing, so that nothing goes around it either.
    const int port = configuration.vpnRelayPort;
    if (configuration.vpnOn == 0 || port <= 0 || port >= 65535) {
        relay_.Close();
        relayRtcp_.Close();
        relay_.SetRelay(std::nullopt);
        relayRtcp_.SetRelay(std::nullopt);
        return;
    }
    const SipTransport::Relay relay{nat::RelayHeaderOfType(configuration.vpnFraming),
                                    server.value_or(platform::UdpEndpoint{0, 0}), &relayRoutes_};
    relay_.SetRelay(relay);
    relayRtcp_.SetRelay(relay);
    if (proxy && transport_.LocalPort() > 0) {
        relayRoutes_.Set(static_cast<std::uint16_t>(transport_.LocalPort()), *proxy);
    }
    if (relay_.Rebind(port, &received_) == 0) {
        relay_.StartReceiver();
    }
    if (relayRtcp_.Rebind(port + 1, &received_) == 0) {
        relayRtcp_.StartReceiver();
    }
    auto check = std::make_unique<StackEvent>();
    check->kind = static_cast<int>(Timer::RelayCheck);
    check->numbers[0] = ++relayCheckGeneration_;
    check->numbers[1] = 1;  // the first check of this configuration
    timers_.Schedule(std::move(check), kRelayCheckSeconds);
}

void SipUserAgent::CheckRelay(const StackEvent& timer) {
    if (timer.numbers[0] != relayCheckGeneration_ || !VpnOn()) {
        return;  // a former configuration's
    }
    if (timer.numbers[1] == 1) {
        relayCountsSeen_ = {};
        relayUnansweredChecks_ = 0;
    }
    const SipTransport::RelayCounts counts = relay_.Counts();
    // Sent something and heard nothing back since the last answer: the REGISTERs, INVITEs
    // and RTP packets went unanswered. Two checks in a row, so that an answer still on its
    // way at a check does not count.
    const bool unanswered = !relay_.IsOpen() || (counts.wrapped > relayCountsSeen_.wrapped &&
                                                 counts.unwrapped == relayCountsSeen_.unwrapped);
    if (!unanswered) {
        relayCountsSeen_ = counts;
        relayUnansweredChecks_ = 0;
    } else if (++relayUnansweredChecks_ == 2) {
        PostEvent(kRelaySilent);
    }
    auto next = std::make_unique<StackEvent>();
    next->kind = static_cast<int>(Timer::RelayCheck);
    next->numbers[0] = timer.numbers[0];
    Schedule(std::move(next), kRelayCheckSeconds);
}

bool SipUserAgent::VpnOn() const {
    const std::lock_guard lock(settingsMutex_);
    return settings_.vpnOn;
}

std::pair<std::string, int> SipUserAgent::MediaDestination(int localRtpPort,
                                                           const std::string& address, int port) {
    if (!VpnOn()) {
        return {address, port};
    }
    relayRoutes_.Remove(static_cast<std::uint16_t>(localRtpPort));
    relayRoutes_.Remove(static_cast<std::uint16_t>(localRtpPort + 1));
    const std::optional<platform::UdpEndpoint> far =
        port > 0 && port < 65535
            ? platform::UdpEndpoint::FromText(address, static_cast<std::uint16_t>(port))
            : std::nullopt;
    if (far && localRtpPort > 0 && localRtpPort < 65535) {
        relayRoutes_.Set(static_cast<std::uint16_t>(localRtpPort), *far);
        relayRoutes_.Set(static_cast<std::uint16_t>(localRtpPort + 1),
                         {far->address, static_cast<std::uint16_t>(far->port + 1)});
    }
    return {"127.0.0.1", relay_.LocalPort()};
}

void SipUserAgent::RebuildMedia(const std::string& name, int index) {
    // The old session ends before the new one starts: both drive the one voice engine of
    // the process, and ending a session ends the engine.
    std::unique_ptr<CallMedia> old;
    {
        const std::lock_guard lock(mediaMutex_);
        old = std::move(media_);
    }
    if (old) {
        old->StopMedia();
        old.reset();
    }
    std::unique_ptr<CallMedia> media = services_.makeMedia();
    const bool soundReady = media && media->InitChannel(name, index);
    {
        const std::lock_guard lock(mediaMutex_);
        media_ = std::move(media);
    }
    const std::lock_guard lock(settingsMutex_);
    settings_.soundReady = soundReady;
}

void SipUserAgent::StartWorker() {
    worker_.Start(services_.idleWait, [this] { RunUntilIdle(); });
}

IncomingCaller SipUserAgent::Caller() const {
    const std::lock_guard lock(dataMutex_);
    return caller_;
}

void SipUserAgent::PrepareForSettings() {
    {
        const std::lock_guard lock(mediaMutex_);
        if (media_) {
            media_->StopMedia();
            media_.reset();
        }
    }
    const std::lock_guard lock(settingsMutex_);
    settings_.soundReady = false;
}

void SipUserAgent::ApplyAudioDevice(const std::string& name, int index) {
    RebuildMedia(name, index);
}

std::string SipUserAgent::TakeRawText() {
    const std::lock_guard lock(dataMutex_);
    return std::exchange(rawText_, {});
}

std::string SipUserAgent::TakeContentText() {
    const std::lock_guard lock(dataMutex_);
    return std::exchange(contentText_, {});
}

void SipUserAgent::SetCaller(IncomingCaller caller) {
    const std::lock_guard lock(dataMutex_);
    caller_ = std::move(caller);
}

void SipUserAgent::ClearCaller() {
    const std::lock_guard lock(dataMutex_);
    caller_ = {};
}

void SipUserAgent::SetContentText(std::string text) {
    const std::lock_guard lock(dataMutex_);
    contentText_ = std::move(text);
}

StackSettings SipUserAgent::Settings() const {
    const std::lock_guard lock(settingsMutex_);
    return settings_;
}

bool SipUserAgent::SendToProxy(std::string_view text) {
    Endpoints endpoints;
    {
        const std::lock_guard lock(settingsMutex_);
        endpoints = settings_.endpoints;
    }
    // In VPN mode every SIP datagram goes to the local relay, which wraps it for the proxy;
    // without a relay socket nothing is sent rather than going around the relay.
    if (VpnOn()) {
        const int relayPort = relay_.LocalPort();
        return relayPort > 0 && transport_.Send(text, "127.0.0.1", relayPort);
    }
    return transport_.Send(text, endpoints.proxyHost, endpoints.proxyPort);
}

void SipUserAgent::Post(std::uint32_t message, std::uint64_t parameter) {
    window_.Post(message, parameter, 0);
}

void SipUserAgent::Schedule(std::unique_ptr<StackEvent> timer, int delaySeconds) {
    timers_.Schedule(std::move(timer), delaySeconds);
}

namespace {

// The RTP port after `current`: 2 up, back to the first past the last, never the relay port
// or the one after it.
int RtpPortAfter(const StackSettings& s, int current) {
    const auto after = [&s](int port) { return port < s.lastRtpPort ? port + 2 : s.firstRtpPort; };
    const int next = after(current);
    const bool excluded =
        s.excludedRtpPort > 0 && (next == s.excludedRtpPort || next == s.excludedRtpPort + 1);
    return excluded ? after(next) : next;
}

}  // namespace

int SipUserAgent::NextRtpPort() {
    const std::lock_guard lock(settingsMutex_);
    settings_.currentRtpPort = RtpPortAfter(settings_, settings_.currentRtpPort);
    return settings_.currentRtpPort;
}

void SipUserAgent::PrepareMediaPortWhenIdle() {
    prepareMediaPort_ = true;
    worker_.Wake();
}

void SipUserAgent::PrepareMediaPort() {
    const StackSettings settings = Settings();
    const int port = settings.stunOn ? RtpPortAfter(settings, settings.currentRtpPort) : 0;
    services_.natProbe->PreparePort(settings.stunServer, settings.stunServerPort, port);
}

namespace {

// Whether the mapping of one port tells another story than the full test did.
bool Contradicts(const NatProbeResult& fullTest, const NatProbeResult& answer) {
    if (!fullTest.ran || !answer.ran) {
        return false;  // nothing to compare
    }
    const bool hadMapping = fullTest.mappedPort > 0;
    const bool hasMapping = answer.mappedPort > 0;
    return hadMapping != hasMapping || (hasMapping && fullTest.translated != answer.translated);
}

}  // namespace

NatProbeResult SipUserAgent::MapMediaPort(int localPort) {
    const StackSettings settings = Settings();
    if (!settings.stunOn) {
        return {};
    }
    NatProbeResult answer =
        services_.natProbe->MapPort(settings.stunServer, settings.stunServerPort, localPort);
    const std::lock_guard lock(settingsMutex_);
    if (!natTestPending_ && Contradicts(configuredNat_, answer)) {
        // The network changed since the test (another route, another translation): the
        // type is found again, from a port of its own since this one carries the call.
        StartNatTestLocked(0);
    }
    answer.natType = settings_.natType;
    return answer;
}

namespace {

// Work that sends a REGISTER, which carries the NAT type: a register command, and an
// un-register command behind one (it keeps its place); a refresh of a registration.
bool CommandWaitsForNatTest(const StackEvent& command, const HeldEvents& held) {
    const auto kind = static_cast<Command>(command.kind);
    return kind == Command::Register || (kind == Command::UnregisterAll && !held.empty());
}

bool TimerWaitsForNatTest(const StackEvent& timer, const HeldEvents& /*held*/) {
    return static_cast<Timer>(timer.kind) == Timer::RegistrationRefresh;
}

}  // namespace

template <typename Next, typename Waits>
std::unique_ptr<StackEvent> SipUserAgent::TakeOrHold(HeldEvents& held, Next next, Waits waits,
                                                     bool& worked) {
    const bool natTestPending = NatTestPending();
    if (!held.empty() && !natTestPending) {
        std::unique_ptr<StackEvent> event = std::move(held.front());
        held.pop_front();
        worked = true;
        return event;
    }
    std::unique_ptr<StackEvent> event = next();
    if (!event) {
        return nullptr;
    }
    worked = true;
    if (natTestPending && waits(*event, held)) {
        held.push_back(std::move(event));
        return nullptr;
    }
    return event;
}

bool SipUserAgent::PumpOnce() {
    bool worked = false;
    if (const std::unique_ptr<StackEvent> command = TakeOrHold(
            heldCommands_, [this] { return commands_.Pop(); }, &CommandWaitsForNatTest, worked)) {
        HandleCommand(*command);
    }
    if (const std::unique_ptr<StackEvent> datagram = received_.Pop()) {
        HandleReceived(*datagram);
        worked = true;
    }
    if (const std::unique_ptr<StackEvent> timer = TakeOrHold(
            heldTimers_, [this] { return timers_.PopFired(); }, &TimerWaitsForNatTest, worked)) {
        HandleTimer(*timer);
    }
    return worked;
}

std::size_t SipUserAgent::RunUntilIdle() {
    std::size_t passes = 0;
    while (!worker_.StopRequested() && PumpOnce()) {
        ++passes;
    }
    if (!worker_.StopRequested() && prepareMediaPort_.exchange(false)) {
        PrepareMediaPort();
    }
    return passes;
}

void SipUserAgent::DrainCommands() {
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Commands held for the NAT test come first: the test has been cancelled.
        std::unique_ptr<StackEvent> command;
        if (!heldCommands_.empty()) {
            command = std::move(heldCommands_.front());
            heldCommands_.pop_front();
        } else {
            command = commands_.Pop();
        }
        if (!command) {
            return;
        }
        // A stack that stops starts nothing new: no call, answer or registration.
        const auto kind = static_cast<Command>(command->kind);
        if (kind != Command::PlaceCall && kind != Command::Answer && kind != Command::Register) {
            HandleCommand(*command);
        }
    }
}

void SipUserAgent::HandleCommand(const StackEvent& command) {
    const int value = command.numbers[0];
    switch (static_cast<Command>(command.kind)) {
        case Command::PlaceCall:
            handlers_.calls->PlaceCall(command);
            break;
        case Command::SendDigit:
            ToMedia(&CallMedia::SendDigit, value);
            break;
        case Command::HangUp:
            handlers_.calls->HangUp();
            break;
        case Command::SpeakerLevel:
            ToMedia(&CallMedia::SetSpeakerLevel, value);
            break;
        case Command::MicrophoneLevel:
            ToMedia(&CallMedia::SetMicLevel, value);
            break;
        case Command::Register:
            handlers_.registrations->Register(command);
            break;
        case Command::Answer:
            handlers_.calls->Answer();
            break;
        case Command::Reject:
            handlers_.calls->Reject();
            break;
        case Command::UnregisterAll:
            handlers_.registrations->UnregisterAll();
            break;
    }
}

void SipUserAgent::ToMedia(void (CallMedia::*operation)(int), int value) {
    WithMedia([operation, value](CallMedia* media) {
        if (media != nullptr) {
            (media->*operation)(value);
        }
    });
}

void SipUserAgent::HandleReceived(const StackEvent& datagram) {
    if (datagram.text.empty()) {
        return;
    }
    const std::optional<SipMessage> message = SipMessage::Parse(datagram.text, parser_);
    const auto drop = [this, &datagram](std::string_view reason) {
        if (SipTrace& trace = SipTrace::Process(); trace.Enabled()) {
            trace.Dropped(datagram.sourceAddress + ":" + std::to_string(datagram.sourcePort),
                          transport_.LocalText(), reason, datagram.text);
        }
    };
    if (!message) {
        // Text that is no SIP is for the window only when another program on this machine
        // sent it to the local listener (from a high port); anything else is dropped.
        if (datagram.kind == static_cast<int>(Received::HighPortDatagram)) {
            {
                const std::lock_guard lock(dataMutex_);
                rawText_ = datagram.text;
            }
            Post(kRawTextMessage, 0);
        } else {
            drop("not a SIP message");
        }
        return;
    }
    if (!message->HasIdentifyingHeaders()) {
        // Belongs to no call or registration; an INVITE would hold the stack.
        drop("no Call-ID, From, To or CSeq");
        return;
    }
    const IncomingMessage incoming{*message, datagram};
    if (message->IsResponse()) {
        const int code = message->StatusCode();
        if (code < 100 || code > 699) {
            drop("status code out of range");
            return;
        }
        const std::string callId = message->CallIdNumber();
        const bool registration =
            WithRegistrations([&callId](const CallMap& map) { return map.contains(callId); });
        if (registration) {
            handlers_.registrations->OnResponse(code, incoming);
        } else {
            handlers_.calls->OnResponse(code, incoming);
        }
        return;
    }
    switch (MethodNumber(message->Method())) {
        case SipMethod::Invite:
            handlers_.calls->OnInvite(incoming);
            break;
        case SipMethod::Bye:
            handlers_.calls->OnBye(incoming);
            break;
        case SipMethod::Cancel:
            handlers_.calls->OnCancel(incoming);
            break;
        case SipMethod::Notify:
            handlers_.notifications->OnNotify(incoming);
            break;
        case SipMethod::Ack:
            handlers_.calls->OnAck(incoming);
            break;
        default:
            break;  // OPTIONS, INFO, REGISTER and unknown methods get no answer
    }
}

void SipUserAgent::HandleTimer(const StackEvent& timer) {
    switch (static_cast<Timer>(timer.kind)) {
        case Timer::Retransmission:
        case Timer::NoAnswer:
        case Timer::RepeatCancel:
        case Timer::AnswerResend:
            handlers_.calls->OnTimer(timer);
            break;
        case Timer::RegisterResend:
        case Timer::RegistrationRefresh:
        case Timer::DeleteRegistration:
            handlers_.registrations->OnTimer(timer);
            break;
        case Timer::RelayCheck:
            CheckRelay(timer);
            break;
        case Timer::KeepAlive: {
            // An empty datagram keeps the NAT binding towards the proxy open.
            if (!Settings().endpoints.proxyHost.empty()) {
                SendToProxy({});
            }
            auto next = std::make_unique<StackEvent>();
            next->kind = static_cast<int>(Timer::KeepAlive);
            Schedule(std::move(next), kKeepAliveSeconds);
            break;
        }
    }
}

}  // namespace dialer::sip
