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

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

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
    if (port) {
        message.SetField(uri->port, std::to_string(*port));
    }
}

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
    if (found < 0 || header == nullptr) {
        return false;
    }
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
        if (header == nullptr || toString(header, &value) != 0 || value == nullptr) {
            return false;
        }
        text.append(name).append(value).append("\r\n");
        parser.freeText(value);
    }
    return true;
}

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

std::string UserAt(const std::string& user) {
    return user.empty() ? std::string() : user + "@";
}

// Copies one header list into another of the new message, in order or reversed.
bool CopyFromList(const SipParserTable& parser, const osip_list_t& from, osip_list_t& to,
                  bool reversed) {
    const int count = parser.listSize(&from);
    for (int index = 0; index < count; ++index) {
        const int position = reversed ? count - 1 - index : index;
        const auto* header = static_cast<const osip_from_t*>(parser.listGet(&from, position));
        osip_from_t* copy = nullptr;
        if (header == nullptr || parser.cloneFrom(header, &copy) != 0) {
            return false;
        }
        parser.listAdd(&to, copy, -1);
    }
    return true;
}

bool AddFirstContact(const SipMessage& source, osip_list_t& to) {
    const SipParserTable& parser = source.Parser();
    const osip_contact_t* contact = FirstContact(source);
    if (contact == nullptr) {
        return true;  // nothing to copy
    }
    osip_contact_t* copy = nullptr;
    if (parser.cloneFrom(contact, &copy) != 0) {
        return false;
    }
    parser.listAdd(&to, copy, -1);
    return true;
}

enum class Derived { Ack, Cancel, Bye };

// The part ACK, CANCEL and BYE share: From, To, Call-ID and the Via headers copied, CSeq
// copied with the new method, the start line with the request-URI towards the proxy, and
// an empty body.
std::optional<SipMessage> DeriveRequest(const SipMessage& source, const Endpoints& endpoints,
                                        const std::string& user, std::string_view method) {
    const SipParserTable& parser = source.Parser();
    std::optional<SipMessage> message = SipMessage::Create(parser);
    if (!message) {
        return std::nullopt;
    }
    const osip_message_t* from = source.Raw();
    osip_message_t* raw = message->Raw();
    if (parser.cloneFrom(from->from, &raw->from) != 0 || parser.cloneTo(from->to, &raw->to) != 0 ||
        parser.cloneCallId(from->call_id, &raw->call_id) != 0 ||
        parser.cloneCSeq(from->cseq, &raw->cseq) != 0) {
        return std::nullopt;
    }
    const int vias = parser.listSize(&from->vias);
    for (int position = 0; position < vias; ++position) {
        const auto* via = static_cast<const osip_via_t*>(parser.listGet(&from->vias, position));
        osip_via_t* copy = nullptr;
        if (via == nullptr || parser.cloneVia(via, &copy) != 0) {
            return std::nullopt;
        }
        parser.listAdd(&raw->vias, copy, -1);
    }
    message->SetField(raw->cseq->method, method);
    // The derived request has no body, whatever the source carried.
    if (!message->SetContentLength(0)) {
        return std::nullopt;
    }

    parser.setMethod(raw, parser.duplicate(std::string(method).c_str()));
    // SIP/2.0, the one version there is: a malformed version of the source is not copied.
    parser.setVersion(raw, parser.duplicate("SIP/2.0"));
    osip_uri_t* uri = nullptr;
    if (parser.uriInit(&uri) != 0 || uri == nullptr) {
        return std::nullopt;
    }
    parser.setUri(raw, uri);
    message->SetField(uri->scheme, "sip");
    SetUri(*message, uri, user, endpoints.proxyHost, endpoints.proxyPort);
    return message;
}

std::optional<SipMessage> Derive(const SipMessage& source, const Endpoints& endpoints,
                                 const std::string& user, Derived kind) {
    static constexpr std::string_view kMethods[] = {"ACK", "CANCEL", "BYE"};
    std::optional<SipMessage> message =
        DeriveRequest(source, endpoints, user, kMethods[static_cast<int>(kind)]);
    if (!message) {
        return std::nullopt;
    }
    const SipParserTable& parser = source.Parser();
    osip_message_t* raw = message->Raw();
    const osip_message_t* from = source.Raw();
    bool copied = true;
    switch (kind) {
        case Derived::Ack:
            copied = CopyFromList(parser, from->record_routes, raw->routes, true) &&
                     AddFirstContact(source, raw->contacts) && AddFirstContact(source, raw->routes);
            break;
        case Derived::Bye:
            copied = CopyFromList(parser, from->record_routes, raw->routes, true) &&
                     AddFirstContact(source, raw->routes);
            break;
        case Derived::Cancel:
            copied = CopyFromList(parser, from->record_routes, raw->record_routes, false) &&
                     AddFirstContact(source, raw->record_routes);
            break;
    }
    if (!copied) {
        return std::nullopt;
    }
    return message;
}

}  // namespace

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
    run_ = std::to_string(device()) + "-" + std::to_string(device()) + "-";
}

std::string RegistrationCallIds::Next() {
    const int value = counter_;
    if (++counter_ > 10000) {
        counter_ = 1000;
    }
    return platform::Md5Hex(run_ + std::to_string(value));
}

std::string ViaBranch(const std::string& callId, int branchIndex) {
    return (branchIndex == 0 ? "z9hG4bK" : "z9hG4bK-") + callId;
}

std::optional<std::string> BuildRegister(const Endpoints& endpoints,
                                         const RegisterRequest& request) {
    const bool withCredentials = request.credentials.has_value();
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
    if (withCredentials && !FillCredentials(*message, false, *request.credentials, "REGISTER",
                                            "sip:" + endpoints.proxyHost)) {
        return std::nullopt;
    }
    osip_message_t* raw = message->Raw();
    SetUri(*message, raw->from->url, request.user, endpoints.proxyHost, endpoints.localSipPort);
    SetUri(*message, raw->to->url, request.user, endpoints.proxyHost, endpoints.proxyPort);
    osip_via_t* via = FirstVia(*message);
    message->SetField(via->host, endpoints.localAddress);
    message->SetField(via->port, std::to_string(endpoints.localSipPort));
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
    SetUri(*message, raw->req_uri, std::nullopt, endpoints.proxyHost, std::nullopt);
    return message->Serialise();
}

std::optional<std::string> BuildInvite(const Endpoints& endpoints, CallRecord& call,
                                       const InviteRequest& request) {
    const bool withCredentials = request.credentials.has_value();
    std::optional<SipMessage> message =
        SipMessage::Parse(withCredentials ? kInviteTemplateIA : kInviteTemplateIN);
    if (!message || !HasTemplateHeaders(*message)) {
        return std::nullopt;
    }
    const std::string port = std::to_string(endpoints.proxyPort);
    if (withCredentials && !FillCredentials(*message, true, *request.credentials, "INVITE",
                                            "sip:" + call.number + "@" + endpoints.proxyHost + ":" +
                                                port + ";user=phone")) {
        return std::nullopt;
    }
    osip_message_t* raw = message->Raw();
    if (!AddParameter(*message, &raw->from->gen_params, "tag", call.callId)) {
        return std::nullopt;
    }
    SetUri(*message, raw->req_uri, call.number, endpoints.proxyHost, endpoints.proxyPort);
    SetUri(*message, raw->to->url, call.number, endpoints.proxyHost, endpoints.proxyPort);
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
    if (!SetSdp(*message, call.codecIndex, call.rtpPort, call.rtpAddress)) {
        return std::nullopt;
    }
    return message->Serialise();
}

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
    const std::string localContact = "<sip:" + UserAt(extras.contactUser) + endpoints.localAddress +
                                     ":" + std::to_string(endpoints.localSipPort);
    const std::string server = "Server: " + std::string(kServerName) + "\r\n";
    switch (selector) {
        case 200: {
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
            const std::string target = UserAt(extras.contactUser) + extras.target;
            text += "Contact: <sip:" + target + ">\r\n";
            text += "Diversion: <sip:" + target + ">;reason=unconditional\r\n";
            text += server;
            break;
        }
        case 401:
        case 407: {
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
    if (selector != 201) {
        text += "Content-Length: 0\r\n\r\n";
    }
    if (text.size() > kMessageBufferSize) {
        return std::nullopt;
    }
    return text;
}

std::optional<SipMessage> BuildAck(const SipMessage& source, const Endpoints& endpoints,
                                   const std::string& user) {
    return Derive(source, endpoints, user, Derived::Ack);
}

std::optional<SipMessage> BuildCancel(const SipMessage& invite, const Endpoints& endpoints,
                                      const std::string& user) {
    return Derive(invite, endpoints, user, Derived::Cancel);
}

std::optional<SipMessage> BuildBye(const SipMessage& stored, const Endpoints& endpoints,
                                   const std::string& user, int cseq) {
    std::optional<SipMessage> message = Derive(stored, endpoints, user, Derived::Bye);
    if (message) {
        message->SetField(message->Raw()->cseq->number, std::to_string(cseq));
    }
    return message;
}

}  // namespace dialer::sip

namespace dialer::sip {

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
    // The caller's Contact, moved to this host and port, is ours; as it came, it is one
    // more Record-Route.
    osip_contact_t* ours = nullptr;
    if (parser.cloneFrom(contact, &ours) != 0 || ours == nullptr) {
        return std::nullopt;
    }
    parser.listAdd(&held->contacts, ours, -1);
    if (ours->url == nullptr) {
        return std::nullopt;
    }
    holder->SetField(ours->url->host, endpoints.localAddress);
    holder->SetField(ours->url->port, std::to_string(endpoints.localSipPort));
    if (!AppendHeader(text, "Contact: ", invite, static_cast<const osip_contact_t*>(ours),
                      parser.contactToString) ||
        !AppendHeader(text, "Record-Route: ", invite, contact, parser.contactToString)) {
        return std::nullopt;
    }
    text += "Content-Type: application/sdp\r\n";
    text += "Content-Length: " + std::to_string(body->size()) + "\r\n\r\n";
    text += *body;
    if (text.size() > kMessageBufferSize) {
        return std::nullopt;
    }
    return text;
}

}  // namespace dialer::sip
