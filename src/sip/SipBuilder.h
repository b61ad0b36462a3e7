#pragma once

// Building the messages the dialer sends: REGISTER and INVITE from their templates,
// responses as text from the request's headers, and ACK, CANCEL and BYE from stored
// messages. Built requests are returned as text (or as a message for the caller to
// serialise); nothing here sends.

#include <optional>
#include <string>
#include <string_view>

#include "sip/CallRecord.h"
#include "sip/SipMessage.h"

namespace dialer::sip {

// Where the stack and its proxy are: the values every built message carries.
struct Endpoints {
    std::string localAddress;  // the address that routes to the proxy
    int localSipPort = 0;
    std::string proxyHost;
    int proxyPort = 0;
};

struct Credentials {
    std::string authUser;
    std::string password;
    Challenge challenge;  // realm and nonce as received, quotes included
};

// The digest response (RFC 2617, MD5, no qop) as 32 lowercase hex digits; realm and
// nonce lose their first and last character (the quotes) for hashing.
std::string DigestResponse(const Credentials& credentials, std::string_view method,
                           std::string_view digestUri);

// Call-IDs of registrations: the MD5 of a random start of this program's run and a
// counter that runs from 1000 to 10000 and then starts again. A registrar keeps the last
// CSeq of every Call-ID, so a new run of the program must not reuse one.
class RegistrationCallIds {
public:
    RegistrationCallIds();
    std::string Next();

private:
    std::string run_;
    int counter_ = 1000;
};

// The Via branch of a call's n-th request (n from 0).
std::string ViaBranch(const std::string& callId, int branchIndex);

struct RegisterRequest {
    std::string user;
    int expiry = 0;  // 0 un-registers ("Contact: *")
    std::string callId;
    int cseq = 1;
    int natType = 5;
    std::optional<Credentials> credentials;  // answering a 401
};

// The REGISTER text; nothing when the template does not parse or the text cannot be
// written.
std::optional<std::string> BuildRegister(const Endpoints& endpoints,
                                         const RegisterRequest& request);

struct InviteRequest {
    // The user of the registration whose Call-ID sorts last, when there is one.
    std::optional<std::string> registeredUser;
    std::string caller;                      // the From user without registrations
    std::optional<Credentials> credentials;  // answering a 407
    int cseq = 0;                            // 0: the template's (101, or 102 with credentials)
};

// The INVITE text of a call, with its SDP (codec, RTP port and address of the record);
// counts the Via branch in the record. Nothing when it cannot be built.
std::optional<std::string> BuildInvite(const Endpoints& endpoints, CallRecord& call,
                                       const InviteRequest& request);

// Response selectors that are no status code: a 200 to a BYE, without Contact.
inline constexpr int kSelectorByeAnswer = 1000;

struct ResponseExtras {
    std::string contactUser;    // 200, 201, 302: user of the Contact ("" for none)
    std::optional<int> expiry;  // 200: the parser table's default when none
    std::string body;           // 201: the SDP
    std::string target;         // 302: where the call goes
    std::string realm;          // 401, 407, without quotes
    std::string nonce;
};

// A response as text: the status line, the request's Via headers, To, From, Call-ID and
// CSeq, then what the selector adds. Nothing when the request lacks one of those headers
// or the text would not fit the message buffer.
std::optional<std::string> BuildResponse(const Endpoints& endpoints, const SipMessage& request,
                                         std::string_view statusLine, int selector,
                                         const ResponseExtras& extras = {});

// The 200 that answers an INVITE whose body is already the local SDP: Via, Record-Route,
// From, To (with `toTag` when it has none), Call-ID and CSeq copied, the INVITE's first
// Contact moved to the local address and SIP port as Contact, and the SDP. Nothing
// without a body or a Contact.
std::optional<std::string> BuildInviteAnswer(const Endpoints& endpoints, const SipMessage& invite,
                                             const std::string& toTag);

// ACK, CANCEL and BYE. Each has exactly one Via, ours. The ACK of a 2xx and the BYE are
// requests inside the dialog: a fresh branch, the request-URI the far end's Contact (else
// `user`@proxy host:proxy port) and the route set of the Record-Route headers. The ACK of
// a failure answer and the CANCEL belong to the INVITE's transaction: its branch and CSeq
// number, the request-URI `user`@proxy host:proxy port. Nothing when the source lacks a
// header to copy.
std::optional<SipMessage> BuildAck(const SipMessage& final, const Endpoints& endpoints,
                                   const std::string& user);
std::optional<SipMessage> BuildCancel(const SipMessage& invite, const Endpoints& endpoints,
                                      const std::string& user);
// BYE of a call this side placed, from its 2xx.
std::optional<SipMessage> BuildBye(const SipMessage& stored, const Endpoints& endpoints,
                                   const std::string& user, int cseq);
// BYE of a call the far end placed, from the 200 this side sent and the INVITE.
std::optional<SipMessage> BuildIncomingBye(const SipMessage& answer, const SipMessage& invite,
                                           const Endpoints& endpoints, int cseq);

}  // namespace dialer::sip
