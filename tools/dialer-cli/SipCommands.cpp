// sip-register, sip-call: the REGISTER and INVITE the SIP core builds, sent from a real
// transport to a registrar or callee on this machine (127.0.0.0/8 only), with their
// answers worked through as the dialer does: a digest challenge acknowledged and
// answered, a call acknowledged and hung up. Every step is printed; the exit status is 0
// when the peer accepted everything. For interop tests against other SIP programs.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "Command.h"
#include "platform/Md5.h"
#include "platform/SystemClock.h"
#include "platform/UdpSocket.h"
#include "sip/SipBuilder.h"
#include "sip/SipTransport.h"

namespace dialer::cli {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;
// Each Await call has its own 5 s deadline, counted from the moment it is entered.
constexpr auto kAnswerWait = 5s;
// Caps the responses the INVITE loop reads, 1xx included, so a peer that keeps sending provisional
// replies cannot hold the command forever; at 5 s each the worst case is about 100 s.
constexpr int kMostAnswers = 20;

// find gives npos when there is no '\r', and substr then returns the whole text.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\r'));
}

// A transport on 127.0.0.1 towards one peer.
class Session {
public:
    bool Open(const char* host, const char* port) {
        const std::optional<std::uint32_t> address = platform::UdpEndpoint::ParseAddress(host);
        // atoi gives 0 for text without leading digits, which the range check rejects; "5060x" is
        // read as 5060.
        ends_.proxyPort = std::atoi(port);
        if (!address || (*address >> 24) != 127 || ends_.proxyPort <= 0 ||
            ends_.proxyPort > 65535) {
            std::fprintf(stderr, "the peer must be an address of 127.0.0.0/8 and a port\n");
            return false;
        }
        ends_.proxyHost = host;
        ends_.localAddress = "127.0.0.1";
        if (transport_.Open() != 0) {
            std::fprintf(stderr, "no local UDP port\n");
            return false;
        }
        // The receiver queues incoming datagrams into received_, where Await polls for them.
        transport_.StartReceiver();
        ends_.localSipPort = transport_.LocalPort();
        return true;
    }

    const sip::Endpoints& Ends() const { return ends_; }

    // Prints "!! nothing built" when a builder returned no text. Otherwise prints the first line
    // and returns the transport's result.
    bool Send(const std::optional<std::string>& text) {
        if (!text) {
            std::printf("!! nothing built\n");
            return false;
        }
        std::printf(">> %s\n", FirstLine(*text).c_str());
        return transport_.Send(*text, ends_.proxyHost, ends_.proxyPort);
    }

    // Serialises the message, then goes through the string overload, so both kinds of failure are
    // reported the same way.
    bool Send(std::optional<sip::SipMessage> message) {
        return Send(message ? message->Serialise() : std::nullopt);
    }

    // The next response of the Call-ID to a request of `method`.
    std::optional<sip::SipMessage> Await(const std::string& callId, const std::string& method) {
        // Any datagram popped that is not a matching response is dropped and not kept for a later
        // call.
        const auto end = std::chrono::steady_clock::now() + kAnswerWait;
        while (std::chrono::steady_clock::now() < end) {
            const std::unique_ptr<sip::StackEvent> datagram = received_.Pop();
            if (!datagram) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            // A match needs only a response, the Call-ID and the CSeq method; the CSeq number is
            // not compared.
            std::optional<sip::SipMessage> message = sip::SipMessage::Parse(datagram->text);
            if (message && message->IsResponse() && message->CallIdNumber() == callId &&
                message->CSeqMethod() == method) {
                std::printf("<< %s\n", FirstLine(datagram->text).c_str());
                return message;
            }
        }
        std::printf("!! no answer to %s\n", method.c_str());
        return std::nullopt;
    }

private:
    // Declared before transport_, so the queue already exists when the transport gets its address,
    // and it is destroyed after the transport.
    sip::EventQueue received_;
    sip::SipTransport transport_{{kLoopback, 0, 1}, &received_, nullptr};
    sip::Endpoints ends_;
};

// Only 2xx counts as success; 1xx, 3xx and above do not.
bool Success(int code) {
    return code >= 200 && code <= 299;
}

// sip-register HOST PORT USER PASSWORD: registers for 300 s (answering one digest
// challenge after another, at most three), then un-registers.
int Register(std::span<char* const> arguments) {
    // 2 means a wrong call; main turns it into the usage listing.
    if (arguments.size() != 4) {
        return 2;
    }
    Session session;
    if (!session.Open(arguments[0], arguments[1])) {
        return 1;
    }
    const std::string user = arguments[2];
    const std::string password = arguments[3];
    // The second field is the expiry of 300 s; the un-register below puts 0 there.
    sip::RegisterRequest request{user, 300, sip::RegistrationCallIds().Next(), 1, 5, {}};
    // Round 0 is the plain REGISTER and rounds 1 to 3 answer challenges, so there are four sends
    // at most; round 4 fails.
    for (int round = 0;; ++round) {
        if (round > 3 || !session.Send(sip::BuildRegister(session.Ends(), request))) {
            return 1;
        }
        const std::optional<sip::SipMessage> answer = session.Await(request.callId, "REGISTER");
        if (!answer) {
            return 1;
        }
        if (Success(answer->StatusCode())) {
            std::printf("registered for %d s\n", answer->GrantedExpiry().value_or(request.expiry));
            break;
        }
        const auto challenge = answer->FirstChallenge(sip::ChallengeHeader::WwwAuthenticate);
        // Only a 401 that carries a WWW-Authenticate challenge leads to another round; any other
        // answer ends with status 1.
        if (answer->StatusCode() != 401 || !challenge) {
            return 1;
        }
        // Not acknowledged: only a final answer to an INVITE is.
        request.cseq = 2;
        // Each round builds credentials from the newest challenge and replaces the previous ones.
        request.credentials = sip::Credentials{user, password, *challenge};
    }
    // Same Call-ID with expiry 0 un-registers; the CSeq value 3 follows the 1 and 2 used above.
    const sip::RegisterRequest off{user, 0, request.callId, 3, 5, {}};
    if (!session.Send(sip::BuildRegister(session.Ends(), off))) {
        return 1;
    }
    const std::optional<sip::SipMessage> answer = session.Await(off.callId, "REGISTER");
    // Exit 0 needs the un-registration itself to be accepted, not only the registration.
    return answer && Success(answer->StatusCode()) ? 0 : 1;
}

// sip-call HOST PORT NUMBER USER PASSWORD: calls the number (G.729 offered first),
// answers a proxy challenge, acknowledges the answer and hangs up with BYE.
int Call(std::span<char* const> arguments) {
    if (arguments.size() != 5) {
        return 2;
    }
    Session session;
    if (!session.Open(arguments[0], arguments[1])) {
        return 1;
    }
    const std::string user = arguments[3];
    const std::string password = arguments[4];
    sip::CallRecord call;
    call.number = arguments[2];
    // MD5 hex of the epoch seconds joined with the number, user and password, so the Call-ID
    // changes each second and for each target.
    call.callId =
        platform::Md5Hex(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count()) +
                         call.number + user + password);
    call.rtpPort = 20002;
    call.rtpAddress = session.Ends().localAddress;
    call.codecIndex = 1;
    sip::InviteRequest invite{std::nullopt, user, std::nullopt};
    // An INVITE that fails to build leaves an empty string; latestInvite starts equal to
    // firstInvite.
    call.firstInvite = sip::BuildInvite(session.Ends(), call, invite).value_or("");
    call.latestInvite = call.firstInvite;
    if (!session.Send(call.firstInvite)) {
        return 1;
    }
    for (int answers = 0; answers < kMostAnswers; ++answers) {
        const std::optional<sip::SipMessage> answer = session.Await(call.callId, "INVITE");
        if (!answer) {
            return 1;
        }
        const int code = answer->StatusCode();
        // Provisional answers are skipped but still count toward kMostAnswers.
        if (code < 200) {
            continue;
        }
        const std::string to = answer->To().uri.user;
        if (Success(code)) {
            // The ACK's send result is not checked. The BYE's CSeq is one above the answered
            // INVITE's: CSeq 2 gives BYE CSeq 3.
            session.Send(sip::BuildAck(*answer, session.Ends(), to));
            const int cseq = sip::DecimalValue(answer->CSeqNumber()) + 1;
            if (!session.Send(sip::BuildBye(*answer, session.Ends(), call.number, cseq))) {
                return 1;
            }
            const std::optional<sip::SipMessage> byeAnswer = session.Await(call.callId, "BYE");
            return byeAnswer && Success(byeAnswer->StatusCode()) ? 0 : 1;
        }
        // Only the first 407 is answered; a 407 after credentials were sent ends the call with 1.
        const bool challenged = code == 407 && !invite.credentials;
        // Every non-2xx final answer is acknowledged, as SIP requires, even when the command gives
        // up right after.
        session.Send(sip::BuildAck(*answer, session.Ends(), to));
        const auto challenge = answer->FirstChallenge(sip::ChallengeHeader::ProxyAuthenticate);
        if (!challenged || !challenge) {
            return 1;
        }
        invite.credentials = sip::Credentials{user, password, *challenge};
        // The new INVITE keeps the same call record and Call-ID, so the next Await matches its
        // answers.
        call.latestInvite = sip::BuildInvite(session.Ends(), call, invite).value_or("");
        if (!session.Send(call.latestInvite)) {
            return 1;
        }
    }
    // Reached when 20 responses came without a final 2xx.
    return 1;
}

constexpr std::array kCommands = {
    Command{"sip-register", "HOST PORT USER PASSWORD (HOST in 127.0.0.0/8)", &Register},
    Command{"sip-call", "HOST PORT NUMBER USER PASSWORD (HOST in 127.0.0.0/8)", &Call},
};

}  // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const Command> SipCommands() {
    return kCommands;
}

}  // namespace dialer::cli
