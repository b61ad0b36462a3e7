#pragma once

// One call or one registration; both kinds use the same record. Calls and registrations
// are kept in maps keyed by Call-ID.

#include <map>
#include <string>

namespace dialer::sip {

struct CallRecord {
    std::string callId;        // also the From tag and the Via branch suffix
    std::string number;        // dialled number (call) or account user name (registration)
    int cseq = 1;              // registration: the CSeq of the REGISTER last sent on its Call-ID
    int rtpPort = 0;           // local media port offered in SDP
    std::string rtpAddress;    // media address offered in SDP
    std::string latestInvite;  // call: the INVITE last sent, or the INVITE received
    std::string firstInvite;   // outgoing call: the INVITE as first sent
    std::string finalText;     // call: the 2xx received or the 200 sent, for the BYE
    std::string credentialUser;
    std::string password;
    int codecIndex = 0;
    bool mediaActive = false;
    int state = 0;
    int requestedExpiry = 0;   // registration: seconds asked for; 0 once un-registering
    int branchCount = 0;       // Via branches generated so far
    bool incoming = false;     // call: the far end called
    int localRtpPort = 0;      // call: the local port the media session uses
    bool awaitingAck = false;  // incoming call: our 200 is resent until the ACK comes
    // Call: where the media goes now, with which codec index (none before media starts).
    std::string remoteAddress;
    int remotePort = 0;
    int mediaCodec = -1;
    // Registration: the REGISTER last sent carried credentials (a further challenge to it
    // means they are wrong), the delay of the next resend (growing while the proxy
    // refuses), and whether the window was told of the refusal.
    bool credentialsSent = false;
    int resendSeconds = 0;
    bool refusalReported = false;
};

// Registration states.
inline constexpr int kRegistrationSent = 1;  // REGISTER sent, no 2xx yet
inline constexpr int kRegistered = 5;

// Call states.
inline constexpr int kStateCreated = 1;          // incoming call ringing, or before the INVITE
inline constexpr int kStateInviteSent = 2;       // nothing received yet
inline constexpr int kStateConnected = 4;        // answered
inline constexpr int kStateTerminating = 5;      // BYE or CANCEL sent
inline constexpr int kStateTrying = 6;           // 100 received
inline constexpr int kStateCredentialsSent = 7;  // sent after a 407

using CallMap = std::map<std::string, CallRecord>;

}  // namespace dialer::sip
