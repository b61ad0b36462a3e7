/*
 * Builds the SIP text the dialer sends: REGISTER and INVITE from fixed templates, responses to
 * received requests, and ACK, CANCEL and BYE within a call. Templates are parsed into a
 * SipMessage, checked once for the headers the setters dereference, edited field by field and
 * serialised. Responses and in-dialog requests are written as text from headers of the message
 * they relate to, using the parser table's to-string functions; the in-dialog requests are then
 * parsed back into a SipMessage. Every builder returns nothing when a header it needs is missing
 * or a parser call fails. The file also holds the MD5 digest answer, the Call-ID source for
 * registrations and Via branch naming.
 */
#include "sip/SipBuilder.h"

#include <random>

#include "platform/Md5.h"
#include "sip/SdpBody.h"
#include "sip/SipTemplates.h"

namespace dialer::sip {
namespace {

constexpr std::string_view kServerName = "Quorvantix, Inc SIP Stack v1.0";
constexpr std::string_view kWwwAuthenticateLine =
    "WWW-Authenticate: DIGEST realm=\"{VALUE1}\", nonce=\"{VALUE2}\", algorithm=MD5";
constexpr std::string_view kProxyAuthenticateLine =
    "Proxy-Authenticate: DIGEST realm=\"{VALUE1}\", nonce=\"{VALUE2}\", algorithm=MD5";

// Wraps the text in double quotes with no escaping: 100 becomes "100".
std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Drops the first and last characters without checking that they are quotes. Text shorter than two
// characters gives an empty string.
std::string Unquoted(const std::string& text) {
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
}

// Sets the parts of a URI that are given; an empty user removes the user part.
void SetUri(SipMessage& message, osip_uri_t* uri, std::optional<std::string_view> user,
            std::string_view host, std::optional<int> port) {
    if (user) {
        message.SetField(uri->username, *user);
    }
    message.SetField(uri->host, host);
    // Without a port, the URI keeps the port it already has.
    if (port) {
        message.SetField(uri->port, std::to_string(*port));
    }
}

// The name and value are copied with the parser's allocator. On success the parameter list owns
// the copies; on failure they are freed here.
bool AddParameter(SipMessage& message, osip_list_t* parameters, const char* name,
                  const std::string& value) {
    const SipParserTable& parser = message.Parser();
    char* ownedName = parser.duplicate(name);
    char* ownedValue = parser.duplicate(value.c_str());
    if (parser.paramAdd(parameters, ownedName, ownedValue) != 0) {
        parser.freeText(ownedName);
        parser.freeText(ownedValue);
        return false;
    }
    return true;
}

bool FillCredentials(SipMessage& message, bool proxy, const Credentials& credentials,
                     std::string_view method, const std::string& digestUri) {
    const SipParserTable& parser = message.Parser();
    osip_authorization_t* header = nullptr;
    const int found = proxy ? parser.getProxyAuthorization(message.Raw(), 0, &header)
                            : parser.getAuthorization(message.Raw(), 0, &header);
    // Fails when the template carries no Authorization header (or Proxy-Authorization header, for
    // `proxy`) to fill in.
    if (found < 0 || header == nullptr) {
        return false;
    }
    // Username and URI are quoted here, while realm and nonce are written as the challenge holds
    // them. DigestResponse strips one character from each end of realm and nonce before hashing.
    message.SetField(header->username, Quoted(credentials.authUser));
    message.SetField(header->realm, credentials.challenge.realm);
    message.SetField(header->nonce, credentials.challenge.nonce);
    message.SetField(header->uri, Quoted(digestUri));
    message.SetField(header->response, Quoted(DigestResponse(credentials, method, digestUri)));
    return true;
}

// The headers every template carries, checked once so the setters below can rely on them.
bool HasTemplateHeaders(const SipMessage& message) {
    const osip_message_t* raw = message.Raw();
    return raw->req_uri != nullptr && raw->from != nullptr && raw->from->url != nullptr &&
           raw->to != nullptr && raw->to->url != nullptr && raw->call_id != nullptr &&
           raw->cseq != nullptr && message.ViaCount() > 0;
}

// Returns the pointer as the getter leaves it; it starts as null. Callers either check it or have
// already passed HasTemplateHeaders, which requires at least one Via.
osip_via_t* FirstVia(const SipMessage& message) {
    osip_via_t* via = nullptr;
    message.Parser().getVia(message.Raw(), 0, &via);
    return via;
}

osip_contact_t* FirstContact(const SipMessage& message) {
    osip_contact_t* contact = nullptr;
    message.Parser().getContact(message.Raw(), 0, &contact);
    return contact;
}

// Dereferences call_id without a check: both callers run this only after HasTemplateHeaders.
void SetCallId(SipMessage& message, const std::string& callId, const std::string& host) {
    message.SetField(message.Raw()->call_id->number, callId);
    message.SetField(message.Raw()->call_id->host, host);
}

// "Name: value" lines of one header kind of a request.
template <typename Header>
bool AppendHeaders(std::string& text, std::string_view name, const SipMessage& request,
                   const osip_list_t& list, int (*toString)(const Header*, char**)) {
    const SipParserTable& parser = request.Parser();
    const int count = parser.listSize(&list);
    for (int position = 0; position < count; ++position) {
        const auto* header = static_cast<const Header*>(parser.listGet(&list, position));
        char* value = nullptr;
        // A null entry or a failed conversion ends the whole append with false. Lines already
        // added stay in `text`, and the callers then drop it by returning nothing.
        if (header == nullptr || toString(header, &value) != 0 || value == nullptr) {
            return false;
        }
        text.append(name).append(value).append("\r\n");
        parser.freeText(value);
    }
    return true;
}

// A null header fails. So a request missing From, To, Call-ID or CSeq gets no response or request
// built from it. The converted string is released with the parser's own free.
template <typename Header>
bool AppendHeader(std::string& text, std::string_view name, const SipMessage& request,
                  const Header* header, int (*toString)(const Header*, char**)) {
    char* value = nullptr;
    if (header == nullptr || toString(header, &value) != 0 || value == nullptr) {
        return false;
    }
    text.append(name).append(value).append("\r\n");
    request.Parser().freeText(value);
    return true;
}

// "" gives "" and "100" gives "100@", so a URI without a user has no stray @.
std::string UserAt(const std::string& user) {
    return user.empty() ? std::string() : user + "@";
}

// "Route: " lines from the Record-Route headers of a message, in order or reversed.
bool AppendRoutes(std::string& text, const SipMessage& source, bool reversed) {
    const SipParserTable& parser = source.Parser();
    const osip_list_t& list = source.Raw()->record_routes;
    const int count = parser.listSize(&list);
    for (int index = 0; index < count; ++index) {
        // Reversed, three Record-Route headers give Route lines from positions 2, 1 and 0.
        const int position = reversed ? count - 1 - index : index;
        const auto* header =
            static_cast<const osip_record_route_t*>(parser.listGet(&list, position));
        if (!AppendHeader(text, "Route: ", source, header, parser.recordRouteToString)) {
            return false;
        }
    }
    return true;
}

// Checks only what DialogRequest and SameTransaction dereference. The CSeq number is required
// because SameTransaction copies it as text.
bool HasDialogIds(const SipMessage& message) {
    const osip_message_t* raw = message.Raw();
    return raw->from != nullptr && raw->to != nullptr && raw->call_id != nullptr &&
           raw->cseq != nullptr && raw->cseq->number != nullptr;
}

// With user 100 and proxy port 5060 this gives sip:100@<proxyHost>:5060; with an empty user it
// gives sip:<proxyHost>:5060.
std::string ProxyUri(const Endpoints& endpoints, const std::string& user) {
    return "sip:" + UserAt(user) + endpoints.proxyHost + ":" + std::to_string(endpoints.proxyPort);
}

// The request-URI of a request inside a dialog: the far end's Contact, else the user at
// the proxy.
std::string RemoteTarget(const SipMessage& target, const Endpoints& endpoints,
                         const std::string& user) {
    if (target.ContactCount() > 0) {
        const UriParts contact = target.Contact(0);
        // A Contact with an empty host is passed over in favour of the proxy URI. The Contact's
        // port is written only when present.
        if (!contact.host.empty()) {
            return "sip:" + UserAt(contact.user) + contact.host +
                   (contact.port.empty() ? std::string() : ":" + contact.port);
        }
    }
    return ProxyUri(endpoints, user);
}

// The start line, one Via of ours and the given route lines; the rest is added by the
// caller and the text is parsed back into a message.
std::string RequestHead(std::string_view method, const std::string& requestUri,
                        const Endpoints& endpoints, const std::string& branch) {
    return std::string(method) + " " + requestUri + " SIP/2.0\r\nVia: SIP/2.0/UDP " +
           endpoints.localAddress + ":" + std::to_string(endpoints.localSipPort) +
           ";branch=" + branch + "\r\n";
}

// Every request finished here carries no body and Max-Forwards 70. Text longer than
// kMessageBufferSize is refused before parsing, and parsing uses the source message's parser
// table.
std::optional<SipMessage> Finish(std::string& text, const SipMessage& source,
                                 std::string_view method, const std::string& cseq) {
    text += "CSeq: " + cseq + " " + std::string(method) + "\r\nMax-Forwards: 70\r\n";
    text += "Content-Length: 0\r\n\r\n";
    if (text.size() > kMessageBufferSize) {
        return std::nullopt;
    }
    return SipMessage::Parse(text, source.Parser());
}

// A request inside the dialog that `ids` names (From, To and Call-ID; swapped when the far
// end called), towards the far end's Contact in `target` through the route set of its
// Record-Route headers (reversed when this side called). One Via of ours.
std::optional<SipMessage> DialogRequest(const SipMessage& ids, const SipMessage& target,
                                        bool weCalled, const Endpoints& endpoints,
                                        const std::string& user, std::string_view method,
                                        int cseq) {
    if (!HasDialogIds(ids)) {
        return std::nullopt;
    }
    const SipParserTable& parser = ids.Parser();
    const osip_message_t* raw = ids.Raw();
    // The branch is z9hG4bK plus the first 20 hex characters of an MD5 over Call-ID, method, CSeq
    // and both tags. A BYE with CSeq 2 and one with CSeq 3 therefore get different branches, while
    // the same request built twice gets the same branch.
    const std::string branch =
        "z9hG4bK" + platform::Md5Hex(ids.CallIdNumber() + std::string(method) +
                                     std::to_string(cseq) + ids.From().tag + ids.To().tag)
                        .substr(0, 20);
    std::string text =
        RequestHead(method, RemoteTarget(target, endpoints, user), endpoints, branch);
    // For a call the far end made (weCalled false), the stored To is sent as From and the stored
    // From as To, so this side's tag stays in From. The routes are then kept in Record-Route
    // order.
    if (!AppendRoutes(text, target, weCalled) ||
        !AppendHeader(text, "From: ", ids, weCalled ? raw->from : raw->to, parser.fromToString) ||
        !AppendHeader(text, "To: ", ids, weCalled ? raw->to : raw->from, parser.toToString) ||
        !AppendHeader(text, "Call-ID: ", ids, raw->call_id, parser.callIdToString)) {
        return std::nullopt;
    }
    return Finish(text, ids, method, std::to_string(cseq));
}

// ACK of a failure answer and CANCEL: the same transaction as the INVITE, so its branch
// (the top Via of `source`), its Call-ID, From and CSeq number; To from `source` (the
// answer's carries the far end's tag). No route: both go to the proxy only.
std::optional<SipMessage> SameTransaction(const SipMessage& source, const Endpoints& endpoints,
                                          const std::string& user, std::string_view method) {
    const SipParserTable& parser = source.Parser();
    const osip_message_t* raw = source.Raw();
    const osip_via_t* via = FirstVia(source);
    if (!HasDialogIds(source) || via == nullptr) {
        return std::nullopt;
    }
    std::string text = std::string(method) + " " + ProxyUri(endpoints, user) + " SIP/2.0\r\n";
    // The top Via is copied whole, branch included, so the ACK or CANCEL falls in the INVITE's
    // transaction. The CSeq number is copied as text and only the method changes.
    if (!AppendHeader(text, "Via: ", source, via, parser.viaToString) ||
        !AppendHeader(text, "From: ", source, raw->from, parser.fromToString) ||
        !AppendHeader(text, "To: ", source, raw->to, parser.toToString) ||
        !AppendHeader(text, "Call-ID: ", source, raw->call_id, parser.callIdToString)) {
        return std::nullopt;
    }
    return Finish(text, source, method, raw->cseq->number);
}

}  // namespace

// Hex MD5 of user:realm:password, then of method:uri, then of the two joined around the nonce. No
// qop or cnonce enters the hash. For a REGISTER the method is REGISTER and the URI is
// sip:<proxyHost>.
std::string DigestResponse(const Credentials& credentials, std::string_view method,
                           std::string_view digestUri) {
    const std::string realm = Unquoted(credentials.challenge.realm);
    const std::string nonce = Unquoted(credentials.challenge.nonce);
    const std::string ha1 =
        platform::Md5Hex(credentials.authUser + ":" + realm + ":" + credentials.password);
    const std::string ha2 = platform::Md5Hex(std::string(method) + ":" + std::string(digestUri));
    return platform::Md5Hex(ha1 + ":" + nonce + ":" + ha2);
}

RegistrationCallIds::RegistrationCallIds() {
    std::random_device device;
    // Two random_device draws make a prefix for this instance. Next appends the counter value to
    // it and hashes the whole string.
    run_ = std::to_string(device()) + "-" + std::to_string(device()) + "-";
}

std::string RegistrationCallIds::Next() {
    // Next returns the value before the increment. From 10000 the counter wraps to 1000, so from
    // then on values cycle through 1000..10000, and a value returns after 9001 calls.
    const int value = counter_;
    if (++counter_ > 10000) {
        counter_ = 1000;
    }
    return platform::Md5Hex(run_ + std::to_string(value));
}

// Index 0 gives z9hG4bK<callId>, 1 gives z9hG4bK-<callId>, and 2 gives z9hG4bK-<callId>-2.
// Negative indexes take the form used for 1.
std::string ViaBranch(const std::string& callId, int branchIndex) {
    if (branchIndex <= 1) {
        return (branchIndex == 0 ? "z9hG4bK" : "z9hG4bK-") + callId;
    }
    return "z9hG4bK-" + callId + "-" + std::to_string(branchIndex);
}

std::optional<std::string> BuildRegister(const Endpoints& endpoints,
                                         const RegisterRequest& request) {
    const bool withCredentials = request.credentials.has_value();
    // Expiry 0 picks an un-registering template, and credentials pick a template with an
    // Authorization header. Only the registering templates get their expiry and NAT type filled
    // in.
    std::string text(request.expiry == 0
                         ? (withCredentials ? kRegisterTemplateRU : kRegisterTemplateRN)
                         : (withCredentials ? kRegisterTemplateRA : kRegisterTemplateRB));
    if (request.expiry != 0 && (!Substitute(text, "{EX_VALUE}", std::to_string(request.expiry)) ||
                                !Substitute(text, "{NAT_TYPE}", std::to_string(request.natType)))) {
        return std::nullopt;
    }
    std::optional<SipMessage> message = SipMessage::Parse(text);
    if (!message || !HasTemplateHeaders(*message)) {
        return std::nullopt;
    }
    // The digest URI is sip: plus the proxy host, with no user or port.
    if (withCredentials && !FillCredentials(*message, false, *request.credentials, "REGISTER",
                                            "sip:" + endpoints.proxyHost)) {
        return std::nullopt;
    }
    osip_message_t* raw = message->Raw();
    // Both URIs carry the registered user at the proxy host; From takes the local SIP port and To
    // takes the proxy port.
    SetUri(*message, raw->from->url, request.user, endpoints.proxyHost, endpoints.localSipPort);
    SetUri(*message, raw->to->url, request.user, endpoints.proxyHost, endpoints.proxyPort);
    osip_via_t* via = FirstVia(*message);
    message->SetField(via->host, endpoints.localAddress);
    message->SetField(via->port, std::to_string(endpoints.localSipPort));
    // A branch of its own for every REGISTER: a proxy tells transactions apart by it.
    if (!AddParameter(
            *message, &via->via_params, "branch",
            "z9hG4bK" + platform::Md5Hex(request.callId + ":" + std::to_string(request.cseq))
                            .substr(0, 20))) {
        return std::nullopt;
    }
    // Only a registering REGISTER has its Contact set to the user at the local address and SIP
    // port. For expiry 0 the Contact is not touched.
    if (request.expiry != 0) {
        osip_contact_t* contact = FirstContact(*message);
        if (contact == nullptr || contact->url == nullptr) {
            return std::nullopt;
        }
        SetUri(*message, contact->url, request.user, endpoints.localAddress,
               endpoints.localSipPort);
    }
    message->SetField(raw->cseq->number, std::to_string(request.cseq));
    SetCallId(*message, request.callId, endpoints.localAddress);
    // The request-URI gets the proxy host only; its user and port stay as the template has them.
    SetUri(*message, raw->req_uri, std::nullopt, endpoints.proxyHost, std::nullopt);
    return message->Serialise();
}

// `call` is changed: its branchCount advances on each INVITE that gets as far as the branch. So
// two INVITEs built for one call get different branches, the first from index 0 and the next from
// index 1.
std::optional<std::string> BuildInvite(const Endpoints& endpoints, CallRecord& call,
                                       const InviteRequest& request) {
    const bool withCredentials = request.credentials.has_value();
    std::optional<SipMessage> message =
        SipMessage::Parse(withCredentials ? kInviteTemplateIA : kInviteTemplateIN);
    if (!message || !HasTemplateHeaders(*message)) {
        return std::nullopt;
    }
    const std::string port = std::to_string(endpoints.proxyPort);
    // The digest URI is the dialled number at the proxy host and port, with ;user=phone.
    if (withCredentials && !FillCredentials(*message, true, *request.credentials, "INVITE",
                                            "sip:" + call.number + "@" + endpoints.proxyHost + ":" +
                                                port + ";user=phone")) {
        return std::nullopt;
    }
    osip_message_t* raw = message->Raw();
    // The From tag is the call's Call-ID.
    if (!AddParameter(*message, &raw->from->gen_params, "tag", call.callId)) {
        return std::nullopt;
    }
    SetUri(*message, raw->req_uri, call.number, endpoints.proxyHost, endpoints.proxyPort);
    SetUri(*message, raw->to->url, call.number, endpoints.proxyHost, endpoints.proxyPort);
    // A registered user calls under its own number. Otherwise From shows Anonymous with the
    // caller's number, and the Contact below gets an empty user.
    if (request.registeredUser) {
        SetUri(*message, raw->from->url, *request.registeredUser, endpoints.proxyHost,
               endpoints.proxyPort);
    } else {
        message->SetField(raw->from->displayname, "Anonymous");
        SetUri(*message, raw->from->url, request.caller, endpoints.proxyHost, endpoints.proxyPort);
    }
    osip_via_t* via = FirstVia(*message);
    message->SetField(via->host, endpoints.localAddress);
    message->SetField(via->port, std::to_string(endpoints.localSipPort));
    if (!AddParameter(*message, &via->via_params, "branch",
                      ViaBranch(call.callId, call.branchCount++))) {
        return std::nullopt;
    }
    osip_contact_t* contact = FirstContact(*message);
    if (contact == nullptr || contact->url == nullptr) {
        return std::nullopt;
    }
    SetUri(*message, contact->url, request.registeredUser.value_or(""), endpoints.localAddress,
           endpoints.localSipPort);
    SetCallId(*message, call.callId, endpoints.localAddress);
    // A CSeq of 0 or less keeps the template's number.
    if (request.cseq > 0) {
        message->SetField(raw->cseq->number, std::to_string(request.cseq));
    }
    // The SDP goes in last. A template without a body, or a codec index without an order, yields
    // no INVITE.
    if (!SetSdp(*message, call.codecIndex, call.rtpPort, call.rtpAddress)) {
        return std::nullopt;
    }
    return message->Serialise();
}

// Copies every Via in order, then To, From, Call-ID and CSeq from the request. The selector, not
// the status line, chooses the extras: 200 adds Contact and Expires; 201 adds Record-Routes,
// Server, Contact and the SDP body; 302 adds a redirect with Diversion; 401 and 407 add a digest
// challenge; any other selector adds none.
std::optional<std::string> BuildResponse(const Endpoints& endpoints, const SipMessage& request,
                                         std::string_view statusLine, int selector,
                                         const ResponseExtras& extras) {
    const SipParserTable& parser = request.Parser();
    const osip_message_t* raw = request.Raw();
    std::string text(statusLine);
    text += "\r\n";
    if (!AppendHeaders(text, "Via: ", request, raw->vias, parser.viaToString) ||
        !AppendHeader(text, "To: ", request, raw->to, parser.toToString) ||
        !AppendHeader(text, "From: ", request, raw->from, parser.fromToString) ||
        !AppendHeader(text, "Call-ID: ", request, raw->call_id, parser.callIdToString) ||
        !AppendHeader(text, "CSeq: ", request, raw->cseq, parser.cseqToString)) {
        return std::nullopt;
    }
    // The Contact is left without its closing bracket; each case that uses it closes it after its
    // own parameters.
    const std::string localContact = "<sip:" + UserAt(extras.contactUser) + endpoints.localAddress +
                                     ":" + std::to_string(endpoints.localSipPort);
    const std::string server = "Server: " + std::string(kServerName) + "\r\n";
    switch (selector) {
        case 200: {
            // Without an expiry in `extras`, the parser table's default is used.
            const std::string expiry = std::to_string(extras.expiry.value_or(parser.defaultExpiry));
            text += "Contact: " + localContact +
                    ";user=phone;transport=udp>;action=proxy;expires=" + expiry + "\r\n";
            text += "Expires: " + expiry + "\r\n";
            break;
        }
        case 201:
            if (!AppendHeaders(text, "Record-Route: ", request, raw->record_routes,
                               parser.recordRouteToString)) {
                return std::nullopt;
            }
            text += server;
            text += "Contact: " + localContact + ">\r\n";
            text += "Content-Type: application/sdp\r\n";
            text += "Content-Length: " + std::to_string(extras.body.size()) + "\r\n\r\n";
            text += extras.body;
            break;
        case 302: {
            if (!AppendHeaders(text, "Record-Route: ", request, raw->record_routes,
                               parser.recordRouteToString)) {
                return std::nullopt;
            }
            // With contactUser 100 and target <host:port>, both lines name <sip:100@host:port>.
            const std::string target = UserAt(extras.contactUser) + extras.target;
            text += "Contact: <sip:" + target + ">\r\n";
            text += "Diversion: <sip:" + target + ">;reason=unconditional\r\n";
            text += server;
            break;
        }
        case 401:
        case 407: {
            // Both placeholders must be found; otherwise no response is built.
            std::string line(selector == 401 ? kWwwAuthenticateLine : kProxyAuthenticateLine);
            if (!Substitute(line, "{VALUE1}", extras.realm) ||
                !Substitute(line, "{VALUE2}", extras.nonce)) {
                return std::nullopt;
            }
            text += line + "\r\n";
            break;
        }
        default:
            break;
    }
    // The 201 case wrote its own Content-Length with its body. Every other selector ends with an
    // empty body.
    if (selector != 201) {
        text += "Content-Length: 0\r\n\r\n";
    }
    // The size limit applies to the whole response, so a long 201 body or many copied Vias can
    // make it fail.
    if (text.size() > kMessageBufferSize) {
        return std::nullopt;
    }
    return text;
}

std::optional<SipMessage> BuildAck(const SipMessage& final, const Endpoints& endpoints,
                                   const std::string& user) {
    // A request passed in counts as code 0 and takes the same-transaction path.
    const int code = final.IsResponse() ? final.StatusCode() : 0;
    // A 2xx gets a new in-dialog request carrying the answer's CSeq number, sent to the answer's
    // Contact through its Record-Routes in reverse. Any other answer, for example 486, is
    // acknowledged on the INVITE's own branch through the proxy.
    if (code >= 200 && code <= 299) {
        return DialogRequest(final, final, true, endpoints, user, "ACK",
                             DecimalValue(final.CSeqNumber()));
    }
    return SameTransaction(final, endpoints, user, "ACK");
}

std::optional<SipMessage> BuildCancel(const SipMessage& invite, const Endpoints& endpoints,
                                      const std::string& user) {
    return SameTransaction(invite, endpoints, user, "CANCEL");
}

std::optional<SipMessage> BuildBye(const SipMessage& stored, const Endpoints& endpoints,
                                   const std::string& user, int cseq) {
    // The stored message gives both the dialog IDs and the target, as for a call this side made.
    return DialogRequest(stored, stored, true, endpoints, user, "BYE", cseq);
}

std::optional<SipMessage> BuildIncomingBye(const SipMessage& answer, const SipMessage& invite,
                                           const Endpoints& endpoints, int cseq) {
    // For a received call, the answer supplies the dialog IDs with this side's To tag. The INVITE
    // supplies the caller's Contact and Record-Routes in their given order, and From and To are
    // swapped. The proxy-URI fallback uses the caller's user.
    return DialogRequest(answer, invite, false, endpoints, invite.From().uri.user, "BYE", cseq);
}

}  // namespace dialer::sip

namespace dialer::sip {

// Builds the 200 answer to a received INVITE. Fails without a body, a Contact with a URI, or a To
// header.
std::optional<std::string> BuildInviteAnswer(const Endpoints& endpoints, const SipMessage& invite,
                                             const std::string& toTag) {
    const SipParserTable& parser = invite.Parser();
    const osip_message_t* raw = invite.Raw();
    const std::optional<std::string> body = invite.FirstBody();
    const osip_contact_t* contact = FirstContact(invite);
    if (!body || contact == nullptr || contact->url == nullptr || raw->to == nullptr) {
        return std::nullopt;
    }
    std::string text = "SIP/2.0 200 OK\r\n";
    if (!AppendHeaders(text, "Via: ", invite, raw->vias, parser.viaToString) ||
        !AppendHeaders(text, "Record-Route: ", invite, raw->record_routes,
                       parser.recordRouteToString) ||
        !AppendHeader(text, "From: ", invite, raw->from, parser.fromToString)) {
        return std::nullopt;
    }
    // The copies made below belong to `holder` and go with it.
    std::optional<SipMessage> holder = SipMessage::Create(parser);
    if (!holder) {
        return std::nullopt;
    }
    // To is cloned into the holder so the tag can be added without changing the INVITE. A To that
    // already has a tag, or an empty toTag, is sent as it is.
    osip_message_t* held = holder->Raw();
    // The answer opens the dialog: its To carries a tag of ours when the INVITE's has none.
    if (parser.cloneTo(raw->to, &held->to) != 0 || held->to == nullptr ||
        (invite.To().tag.empty() && !toTag.empty() &&
         !AddParameter(*holder, &held->to->gen_params, "tag", toTag)) ||
        !AppendHeader(text, "To: ", invite, held->to, parser.toToString) ||
        !AppendHeader(text, "Call-ID: ", invite, raw->call_id, parser.callIdToString) ||
        !AppendHeader(text, "CSeq: ", invite, raw->cseq, parser.cseqToString)) {
        return std::nullopt;
    }
    // The caller's Contact, moved to this host and port, is ours. (It is no further
    // Record-Route: the caller would route its ACK and BYE to itself.)
    osip_contact_t* ours = nullptr;
    if (parser.cloneFrom(contact, &ours) != 0 || ours == nullptr) {
        return std::nullopt;
    }
    // The clone is added to the holder before the null check, so it is freed with the holder on
    // every return below.
    parser.listAdd(&held->contacts, ours, -1);
    if (ours->url == nullptr) {
        return std::nullopt;
    }
    // Only host and port are replaced; the caller's user and URI parameters stay.
    holder->SetField(ours->url->host, endpoints.localAddress);
    holder->SetField(ours->url->port, std::to_string(endpoints.localSipPort));
    if (!AppendHeader(text, "Contact: ", invite, static_cast<const osip_contact_t*>(ours),
                      parser.contactToString)) {
        return std::nullopt;
    }
    // The body is the INVITE's own first body, copied unchanged.
    text += "Content-Type: application/sdp\r\n";
    text += "Content-Length: " + std::to_string(body->size()) + "\r\n\r\n";
    text += *body;
    if (text.size() > kMessageBufferSize) {
        return std::nullopt;
    }
    return text;
}

}  // namespace dialer::sip
