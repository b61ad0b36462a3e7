// phone: the dialer's SIP stack without windows. It runs SipControl and everything below
// it with the settings of its options, reads commands from standard input, one a line,
// and prints one line for each message the stack posts to the window:
//   ready                 the stack is configured
//   event CODE            a session event (message 1025)
//   message NUMBER PARAM  any other message
// Failures the dialer would show in a message box go to standard error. On "quit" or at
// the end of input the phone hangs up a call in progress, un-registers (waiting at most
// 2 s for the proxy's answers) and exits 0. The proxy, the STUN server and the relay must
// be addresses of 127.0.0.0/8. With --vpn every SIP and media datagram goes through the
// relay (--vpn-type 0 text headers, 1 byte headers) from the local relay port --vpn-port
// (a free one when not given).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "Command.h"
#include "PhoneMedia.h"
#include "app/SipControl.h"
#include "app/StunNatProbe.h"
#include "platform/UdpSocket.h"
#include "sip/SipTrace.h"
#include "sip/StackMessages.h"

namespace dialer::cli {
namespace {

using namespace std::chrono_literals;

// This bounds the wait for the proxy's answers after UnregisterAll.
constexpr auto kUnregisterWait = 2s;
// This gives the hang-up time to go out before un-registering starts.
constexpr auto kHangUpWait = 1s;
// 600000 ms is the longest single "wait" command, ten minutes.
constexpr int kMostWaitMs = 600'000;

// Prints every posted message as a line and keeps track of whether a call is in progress.
class LinePrinter final : public platform::MessagePoster, public sip::UserAlerts {
public:
    // The second parameter is never printed. Printing under the mutex keeps lines from several
    // posting threads from interleaving.
    bool Post(std::uint32_t message, std::uint64_t first, std::int64_t /*second*/) override {
        const std::lock_guard lock(mutex_);
        if (message == sip::kSessionEventMessage) {
            std::printf("event %llu\n", static_cast<unsigned long long>(first));
            // Tracking happens under the same lock as the printing, so the state matches the order
            // of the printed events.
            Track(static_cast<int>(first));
        } else {
            std::printf("message %u %llu\n", message, static_cast<unsigned long long>(first));
        }
        std::fflush(stdout);
        return true;
    }
    void ShowError(const std::string& text, const std::string& caption) override {
        const std::lock_guard lock(mutex_);
        std::fprintf(stderr, "alert %s: %s\n", caption.c_str(), text.c_str());
    }
    void Print(const char* line) {
        const std::lock_guard lock(mutex_);
        std::printf("%s\n", line);
        std::fflush(stdout);
    }
    bool CallInProgress() const { return callInProgress_; }

private:
    // Codes not listed leave the state as it is. Any code in 300..699 other than kAnswerUnusable
    // ends the call, so event 486 clears it while 180 keeps it.
    void Track(int code) {
        switch (code) {
            case sip::kCallSettingUp:
            case sip::kRemoteRinging:
            case sip::kEarlyMedia:
            case sip::kCallConnected:
            case sip::kIncomingCall:
                callInProgress_ = true;
                break;
            case sip::kCallEnded:
            case sip::kCallEndedLocally:
            case sip::kRemoteCancelled:
            case sip::kRemoteHungUp:
            case sip::kInviteNotBuilt:
                callInProgress_ = false;
                break;
            default:
                if (code >= 300 && code <= 699 && code != sip::kAnswerUnusable) {
                    callInProgress_ = false;
                }
                break;
        }
    }
    std::mutex mutex_;
    // This is atomic because CallInProgress reads it without taking the mutex.
    std::atomic<bool> callInProgress_{false};
};

// std::stoi skips leading whitespace and takes a sign. Its invalid_argument and out_of_range
// exceptions become nullopt, and the `used` check rejects trailing text: "80x" uses 2 of 3
// characters.
std::optional<int> Number(const std::string& text, int low, int high) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used != text.size() || value < low || value > high) {
            return std::nullopt;
        }
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "HOST:PORT" with HOST in 127.0.0.0/8.
bool LoopbackHostPort(const std::string& text, std::string& host, int& port) {
    // Splitting at the last colon puts everything before it in the host.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    host = text.substr(0, colon);
    const std::optional<std::uint32_t> address = platform::UdpEndpoint::ParseAddress(host);
    const std::optional<int> number = Number(text.substr(colon + 1), 1, 65535);
    if (!address || (*address >> 24) != 127 || !number) {
        std::fprintf(stderr, "%s: an address of 127.0.0.0/8 and a port are needed\n", text.c_str());
        return false;
    }
    port = *number;
    return true;
}

// A free UDP port on this host for the SIP transport.
int FreePort() {
    // Port 0 lets the system choose. The socket is released on return, so only the number is kept,
    // and 0 means no port could be had.
    const std::optional<platform::UdpSocket> socket = platform::UdpSocket::Bind({0x7F000001, 0});
    const auto local = socket ? socket->LocalEndpoint() : std::nullopt;
    return local ? local->port : 0;
}

struct PhoneOptions {
    sip::SipConfiguration configuration;
    std::string audio = "null";
    std::string sipTrace;  // file of the SIP trace; none: DIALER_SIP_TRACE decides
};

bool ParseOptions(std::span<char* const> arguments, PhoneOptions& options) {
    sip::SipConfiguration& c = options.configuration;
    // These defaults come first so that options can override them. A repeated option keeps its
    // last value.
    c.proxyHost = "127.0.0.1";
    c.proxyPort = 5070;
    c.firstRtpPort = 20000;
    c.lastRtpPort = 20100;
    c.codecIndex = 2;
    c.audioDeviceIndex = 0;
    for (std::size_t at = 0; at < arguments.size(); at += 2) {
        const std::string option = arguments[at];
        // Options come in pairs, so a trailing option with no value fails.
        if (at + 1 >= arguments.size()) {
            return false;
        }
        const std::string value = arguments[at + 1];
        bool good = true;
        if (option == "--proxy") {
            good = LoopbackHostPort(value, c.proxyHost, c.proxyPort);
        } else if (option == "--local-port") {
            const std::optional<int> port = Number(value, 1, 65535);
            good = port.has_value();
            c.localPort = port.value_or(0);
        } else if (option == "--user") {
            c.user = value;
        } else if (option == "--pin") {
            c.password = value;
        } else if (option == "--rtp") {
            // "20000-20100" gives low 20000 and high 20100. A value with no dash, or with low
            // above high, is rejected.
            const std::size_t dash = value.find('-');
            const auto low = Number(value.substr(0, dash), 1024, 65534);
            const auto high = dash == std::string::npos
                                  ? std::nullopt
                                  : Number(value.substr(dash + 1), 1024, 65534);
            good = low && high && *low <= *high;
            c.firstRtpPort = low.value_or(0);
            c.lastRtpPort = high.value_or(0);
        } else if (option == "--codec") {
            const std::optional<int> codec = Number(value, 0, 2);
            good = codec.has_value();
            c.codecIndex = codec.value_or(0);
        } else if (option == "--stun") {
            good = LoopbackHostPort(value, c.stunServer, c.stunServerPort);
            // The STUN and relay switches are turned on by giving their address.
            c.stunOn = 1;
        } else if (option == "--vpn") {
            good = LoopbackHostPort(value, c.vpnServerAddress, c.vpnServerPort);
            c.vpnOn = 1;
        } else if (option == "--vpn-type") {
            const std::optional<int> type = Number(value, 0, 1);
            good = type.has_value();
            c.vpnFraming = type.value_or(0);
        } else if (option == "--vpn-port") {
            const std::optional<int> port = Number(value, 1, 65534);
            good = port.has_value();
            c.vpnRelayPort = port.value_or(0);
        } else if (option == "--sip-trace") {
            options.sipTrace = value;
            good = !value.empty();
        } else if (option == "--audio") {
            options.audio = value;
            good = ValidAudioOption(value);
        } else {
            good = false;
        }
        if (!good) {
            std::fprintf(stderr, "bad option %s %s\n", option.c_str(), value.c_str());
            return false;
        }
    }
    if (c.user.empty() || c.password.empty()) {
        std::fprintf(stderr, "--user and --pin are needed\n");
        return false;
    }
    // A local port of 0 means --local-port was not given.
    if (c.localPort == 0) {
        c.localPort = FreePort();
    }
    if (c.vpnOn != 0 && c.vpnRelayPort == 0) {
        c.vpnRelayPort = FreePort();
    }
    // This is checked only after both ports are filled in, so it also catches a free port that
    // matches a given one.
    if (c.vpnOn != 0 && c.vpnRelayPort == c.localPort) {
        std::fprintf(stderr, "the relay port must differ from the SIP port\n");
        return false;
    }
    // Setting the audio environment here, during option parsing, comes before the stack is
    // started.
    c.audioDeviceName = SelectAudio(options.audio);
    return true;
}

// Waits until every registration has its answer, at most `limit`.
void AwaitRegistrations(sip::SipUserAgent& agent, std::chrono::milliseconds limit) {
    // Polls every 20 ms. It returns as soon as every record is in state kRegistered, at once on an
    // empty map, or when the limit passes.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        const bool answered = agent.WithRegistrations([](const sip::CallMap& map) {
            for (const auto& [callId, record] : map) {
                if (record.state != sip::kRegistered) {
                    return false;
                }
            }
            return true;
        });
        if (answered) {
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// One command line; false ends the phone.
bool RunLine(const std::string& line, app::SipControl& control, int codec, LinePrinter& printer) {
    std::istringstream words(line);
    std::string verb;
    std::string argument;
    words >> verb;
    // "call 1001 x" gives the verb "call" and the argument "1001 x", the rest of the line after
    // the whitespace.
    std::getline(words >> std::ws, argument);
    // Blank lines and words starting with '#' are treated as comments.
    if (verb.empty() || verb[0] == '#') {
        return true;
    }
    if (verb == "quit") {
        return false;
    }
    if (verb == "register") {
        control.Register(argument);
    } else if (verb == "unregister") {
        control.UnregisterAll();
    } else if (verb == "call" && !argument.empty()) {
        control.MakeCall(argument, 0, codec);
    } else if (verb == "answer") {
        control.Answer();
    } else if (verb == "reject") {
        control.Reject();
    } else if (verb == "hangup") {
        control.HangUp();
    } else if (verb == "dtmf" && argument.size() == 1) {
        control.SendDigit(argument[0]);
    } else if (verb == "speaker" && Number(argument, 0, 255)) {
        control.SetSpeakerLevel(*Number(argument, 0, 255));
    } else if (verb == "mic" && Number(argument, 0, 255)) {
        control.SetMicLevel(*Number(argument, 0, 255));
    } else if (verb == "stats") {
        // MediaStatsLine handles the case of no current media.
        const std::string stats = control.UserAgent()->WithMedia(
            [](const sip::CallMedia* media) { return MediaStatsLine(media); });
        printer.Print(stats.c_str());
    } else if (verb == "wait" && Number(argument, 0, kMostWaitMs)) {
        // This blocks the command loop, so commands that follow are not read until it ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(*Number(argument, 0, kMostWaitMs)));
    } else {
        std::fprintf(stderr, "unknown command: %s\n", line.c_str());
    }
    return true;
}

int Phone(std::span<char* const> arguments) {
    PhoneOptions options;
    if (!ParseOptions(arguments, options)) {
        return 2;
    }
    // A trace that cannot be opened stops the phone before any SIP socket is opened.
    if (!options.sipTrace.empty() && !sip::SipTrace::Process().Open(options.sipTrace)) {
        std::fprintf(stderr, "the SIP trace %s could not be opened\n", options.sipTrace.c_str());
        return 1;
    }
    LinePrinter printer;
    app::StunNatProbe natProbe;
    sip::UserAgentServices services;
    services.alerts = &printer;
    services.natProbe = &natProbe;
    services.makeMedia = PhoneMediaFactory();
    // The printer is both the alert sink here and the message poster given to Init.
    app::SipControl control({}, services);
    // A failure of either Init or Configure is reported as the SIP port failing.
    if (!control.Init(printer, options.configuration.localPort) ||
        control.Configure(options.configuration) != 0) {
        std::fprintf(stderr, "the SIP port %d could not be opened\n",
                     options.configuration.localPort);
        return 1;
    }
    printer.Print("ready");
    std::string line;
    // The loop ends at the end of input or on "quit", and both lead to the same shutdown.
    while (std::getline(std::cin, line) &&
           RunLine(line, control, options.configuration.codecIndex, printer)) {
    }
    if (printer.CallInProgress()) {
        control.HangUp();
        std::this_thread::sleep_for(kHangUpWait);
    }
    control.UnregisterAll();
    std::this_thread::sleep_for(100ms);  // the worker takes the command
    AwaitRegistrations(*control.UserAgent(), kUnregisterWait);
    return 0;
}

constexpr std::array kCommands = {
    Command{"phone",
            "[--proxy HOST:PORT] [--local-port N] --user ID --pin PIN [--rtp LOW-HIGH] "
            "[--codec 0|1|2] [--stun HOST:PORT] [--vpn HOST:PORT [--vpn-type 0|1] [--vpn-port N]] "
            "[--audio file:IN.wav:OUT.wav|null|DEVICE] [--sip-trace FILE]; "
            "commands on standard input",
            &Phone},
};

}  // namespace

std::span<const Command> PhoneCommands() {
    return kCommands;
}

}  // namespace dialer::cli
