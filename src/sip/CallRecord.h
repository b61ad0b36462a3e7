#pragma once

// One call or one registration; both kinds use the same record. Calls and registrations
// are kept in maps keyed by Call-ID.

#include <map>
#include <string>

namespace dialer::sip {

struct CallRecord {
    std::string callId;  // also the From tag and the Via branch suffix
    std::string number;  // dialled number (call) or account user name (registration)
    int cseq = 1;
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
    int requestedExpiry = 0;  // registration: seconds asked for; 0 once un-registering
    int branchCount = 0;      // Via branches generated so far
};

using CallMap = std::map<std::string, CallRecord>;

}  // namespace dialer::sip
