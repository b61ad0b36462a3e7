#pragma once

// The SIP core: owns the timers, the VPN relay transport, the media session and the call
// and registration records, and runs the worker thread. A push into the command or the
// received queue, or a timer that fires, wakes the worker at once; it then makes passes
// of one user command, one received datagram and one fired timer, in that order, each
// handed to its handler, until all three queues are empty, and waits again (at most
// 20 ms when idle). Only the worker thread touches calls and the stack state; the window
// reads caller information and received texts through the getters, under the data lock.
// The NAT type test of a configuration runs on a thread of its own; REGISTERs wait for
// its result. With STUN on, the idle worker holds the next call's RTP port and sends its
// STUN look-up ahead of the call.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/MessagePoster.h"
#include "sip/CallMedia.h"
#include "sip/CallRecord.h"
#include "sip/EventQueue.h"
#include "sip/NatTestThread.h"
#include "sip/NatTypeProbe.h"
#include "sip/PeriodicThread.h"
#include "sip/SipBuilder.h"
#include "sip/SipConfiguration.h"
#include "sip/SipHandlers.h"
#include "sip/SipParserTable.h"
#include "sip/SipTransport.h"
#include "sip/StackMessages.h"
#include "sip/TimerQueue.h"
#include "sip/UserAlerts.h"

namespace dialer::sip {

class SipUserAgent;

// Work the worker holds back while the NAT test runs, oldest first.
using HeldEvents = std::deque<std::unique_ptr<StackEvent>>;

// The longest the worker waits when there is nothing to wake it.
inline constexpr std::chrono::milliseconds kWorkerIdleWait{20};

// What the user agent is built with besides its queues and transport. The handlers
// default to the working stack (StackHandlers.h); the NAT probe and the media session left
// empty take the stand-ins named in Placeholders.h.
struct UserAgentServices {
    std::function<std::int64_t()> clock;  // seconds since 1970 (timers)
    NatTypeProbe* natProbe = nullptr;
    std::function<std::unique_ptr<CallMedia>()> makeMedia;
    std::function<SipHandlers(SipUserAgent&)> makeHandlers;
    UserAlerts* alerts = nullptr;  // bind failures of the relay transport
    std::chrono::milliseconds idleWait = kWorkerIdleWait;
};

// The configuration as the worker thread reads it.
struct StackSettings {
    Endpoints endpoints;  // local address and SIP port, proxy host and port
    std::string audioDeviceName;
    int firstRtpPort = 0;
    int lastRtpPort = 0;
    int currentRtpPort = 0;
    int excludedRtpPort = 0;  // the VPN relay port; 0 for none
    int codecIndex = 0;
    std::string stunServer;
    int stunServerPort = 0;
    bool stunOn = false;
    bool vpnOn = false;
    std::string vpnServerAddress;
    int vpnServerPort = 0;
    int vpnFraming = 0;
    int natType = kNatTypeUnknown;
    bool soundReady = false;
};

struct IncomingCaller {
    std::string requestUser;  // the subscriber's number that was called
    std::string displayName;
    std::string callerNumber;
    std::string callId;
};

class SipUserAgent {
public:
    static constexpr int kKeepAliveSeconds = 35;
    // In VPN mode the relay is checked this often: when the relay server answered nothing
    // of what the relay sent it since the last check, the window is told once.
    static constexpr int kRelayCheckSeconds = 10;
    // The longest the stop spends on the commands still queued.
    static constexpr std::chrono::milliseconds kStopTimeout{1000};

    // Starts the timer thread and schedules the first keep-alive. `received` and
    // `commands` are the queues of SipControl; datagrams of the relay go to `received`.
    SipUserAgent(EventQueue& received, EventQueue& commands, SipTransport& transport,
                 platform::MessagePoster& window, UserAgentServices services = {});
    // Stops the worker, then carries out the commands still queued that end something (a
    // hang-up's BYE, a reject, the un-registrations) within kStopTimeout; then stops the
    // timer thread, deletes every record and ends the media session.
    ~SipUserAgent();
    SipUserAgent(const SipUserAgent&) = delete;
    SipUserAgent& operator=(const SipUserAgent&) = delete;

    // Window thread. Takes everything of the configuration but the user and password,
    // with the local address that routes to the proxy; rebuilds the media session when
    // an audio device index is given, rebinds the relay and, when STUN is on, starts the
    // NAT test in the background (a test still running for an earlier configuration is
    // cancelled) and has the first call's port prepared.
    void Configure(const SipConfiguration& configuration, const std::string& localAddress);
    void StartWorker();
    bool WorkerRunning() const { return worker_.Running(); }
    IncomingCaller Caller() const;
    // Ends the media session before the settings window opens; ApplyAudioDevice makes a
    // new one on the chosen device.
    void PrepareForSettings();
    void ApplyAudioDevice(const std::string& name, int index);
    // The last raw text of the local listener and the last content-download text; each
    // is emptied by reading it.
    std::string TakeRawText();
    std::string TakeContentText();

    // One pass of the worker thread: one command, one received datagram, one fired timer;
    // false when there was none of them. Work that would send a REGISTER while the NAT
    // test runs (a register command, an un-register command behind one, a refresh timer)
    // is held until the test has ended, then taken before the queue's.
    bool PumpOnce();
    // What the worker does each time it wakes: passes until none finds work (or the
    // worker is stopping); gives the number of passes that found work.
    std::size_t RunUntilIdle();
    // Times the worker thread woke, by a push, a fired timer or the idle wait.
    std::uint64_t WorkerWakeups() const { return worker_.Passes(); }
    // Whether the NAT test of the configuration has yet to end.
    bool NatTestPending() const;

    // For the handlers, on the worker thread.
    StackSettings Settings() const;
    bool SendToProxy(std::string_view text);
    void Post(std::uint32_t message, std::uint64_t parameter);
    void PostEvent(int code) { Post(kSessionEventMessage, static_cast<std::uint64_t>(code)); }
    void Schedule(std::unique_ptr<StackEvent> timer, int delaySeconds);
    CallMap& Calls() { return calls_; }
    // Runs `action` on the registration map under the data lock.
    template <typename Action>
    decltype(auto) WithRegistrations(Action&& action) {
        const std::lock_guard lock(dataMutex_);
        return action(registrations_);
    }
    void SetCaller(IncomingCaller caller);
    void ClearCaller();
    void SetContentText(std::string text);
    std::string NextRegistrationCallId() { return registrationCallIds_.Next(); }
    // The next local RTP port: 2 up from the current one, back to the first past the last,
    // never the relay port or the one after it.
    int NextRtpPort();
    // With STUN on, the worker holds the port NextRtpPort gives next and sends its
    // look-up once it has nothing else to do, so that the call finds the answer waiting
    // instead of waiting a round trip for it. After a configuration and when a call is
    // over: not while a call is set up, whose answers would wait behind the look-up's
    // traffic. Any thread.
    void PrepareMediaPortWhenIdle();
    // With STUN on, asks the STUN server for the mapped address of `localPort` (taking the
    // answer to the look-up sent when the port was prepared, else waiting one round trip,
    // or the resends when one is lost) and gives it with the NAT type in force. The type
    // of the configuration's test is kept unless this answer contradicts it (an answer
    // where that test had none, none where it had one, or translation where it found none
    // or the reverse): then the type is unknown and the full test runs again in the
    // background. Nothing with STUN off.
    NatProbeResult MapMediaPort(int localPort);
    // Runs `action` on the media session (none after PrepareForSettings) under its lock.
    template <typename Action>
    decltype(auto) WithMedia(Action&& action) {
        const std::lock_guard lock(mediaMutex_);
        return action(media_.get());
    }
    const SipParserTable& Parser() const { return parser_; }
    UserAlerts* Alerts() const { return services_.alerts; }
    SipTransport& Relay() { return relay_; }
    SipTransport& RelayRtcp() { return relayRtcp_; }
    // The address and port the media of the call on `localRtpPort` is sent to: in VPN mode
    // the local relay, which is told the far end for the call's RTP and RTCP ports;
    // otherwise the far end itself. In VPN mode without a relay socket the port is 0: no
    // media rather than media around the relay.
    std::pair<std::string, int> MediaDestination(int localRtpPort, const std::string& address,
                                                 int port);
    bool VpnOn() const;
    TimerQueue& Timers() { return timers_; }

private:
    // The event of a pass from one source: a held one once the NAT test has ended, else
    // the source's next (`next`), which is held instead while the test runs when `waits`
    // says so. `worked` is set when an event was taken.
    template <typename Next, typename Waits>
    std::unique_ptr<StackEvent> TakeOrHold(HeldEvents& held, Next next, Waits waits, bool& worked);
    void HandleCommand(const StackEvent& command);
    // Hands the port for the next call (none with STUN off) to the NAT probe. Worker thread.
    void PrepareMediaPort();
    // Starts the full NAT test in the background from `localPort`. Under settingsMutex_.
    void StartNatTestLocked(int localPort);
    void DrainCommands();
    void HandleReceived(const StackEvent& datagram);
    void HandleTimer(const StackEvent& timer);
    // A level or digit for the media session, when there is one.
    void ToMedia(void (CallMedia::*operation)(int), int value);
    void RebuildMedia(const std::string& name, int index);
    void ConfigureRelay(const SipConfiguration& configuration);
    void CheckRelay(const StackEvent& timer);

    EventQueue& received_;
    EventQueue& commands_;
    SipTransport& transport_;
    platform::MessagePoster& window_;
    UserAgentServices services_;
    const SipParserTable& parser_;
    std::unique_ptr<NatTypeProbe> ownedProbe_;  // the stand-in when none was given

    TimerQueue timers_;
    RelayRoutes relayRoutes_;  // outlives the relay sockets' receive threads that read it
    SipTransport relay_;
    SipTransport relayRtcp_;  // the relay port + 1, for the RTCP the engine sends there
    // The relay check's generation (a new configuration starts a new one); on the worker
    // thread, the relay's counts at the last answered check and the unanswered checks
    // since (the window is told at the second).
    std::atomic<int> relayCheckGeneration_{0};
    SipTransport::RelayCounts relayCountsSeen_;
    int relayUnansweredChecks_ = 0;
    RegistrationCallIds registrationCallIds_;  // worker thread
    CallMap calls_;                            // worker thread

    mutable std::mutex settingsMutex_;
    StackSettings settings_;
    bool natTestPending_ = false;
    std::uint64_t natTestGeneration_ = 0;  // a test's result counts only while it is current
    NatProbeResult configuredNat_;         // what the last full test found

    std::atomic<bool> prepareMediaPort_{false};  // taken when the worker is idle
    HeldEvents heldCommands_;                    // worker thread
    HeldEvents heldTimers_;                      // worker thread

    mutable std::mutex dataMutex_;  // caller information, registrations, received texts
    CallMap registrations_;
    IncomingCaller caller_;
    std::string rawText_;
    std::string contentText_;

    std::mutex mediaMutex_;
    std::unique_ptr<CallMedia> media_;

    SipHandlers handlers_;
    PeriodicThread worker_;
    NatTestThread natTests_;  // destroyed first: a test reports to the members above
};

}  // namespace dialer::sip
