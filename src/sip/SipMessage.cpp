/*
 * Wraps one osip_message_t whose parsing, allocation, lookups and freeing all go through the
 * function members of a SipParserTable. Parse and Create are the only ways to get a message; the
 * object then owns it alone, is moved rather than copied, and frees it through the table when
 * destroyed or overwritten. Accessors copy fields out as std::string and return empty text, zero
 * or nullopt when a header or field is missing. The few setters replace a field by freeing the old
 * value through the table first.
 */
#include "sip/SipMessage.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace dialer::sip {
namespace {

// Every accessor goes through this, so a null field reads as empty text instead of a null pointer.
std::string Text(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

UriParts PartsOf(const osip_uri_t* uri) {
    if (uri == nullptr) {
        return {};
    }
    return {Text(uri->username), Text(uri->host), Text(uri->port)};
}

// Display name and URI come from the header, and the tag from its generic parameters; a header
// with no tag leaves the tag empty.
NameAddress NameAddressOf(const SipParserTable& parser, osip_from_t* header) {
    if (header == nullptr) {
        return {};
    }
    NameAddress result{Text(header->displayname), PartsOf(header->url), {}};
    osip_generic_param_t* tag = nullptr;
    // The name is held in a char array rather than passed as a literal, so the lookup receives a
    // non-const char pointer.
    char name[] = "tag";
    if (parser.paramByName(&header->gen_params, name, &tag) == 0 && tag != nullptr) {
        result.tag = Text(tag->gvalue);
    }
    return result;
}

}  // namespace

// Skips leading spaces only, then reads digits up to the first non-digit: " 3600;x" gives 3600,
// while "", "abc" and "-5" give 0.
int DecimalValue(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size() && text[position] == ' ') {
        ++position;
    }
    long long value = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        // Clamping at every step keeps value at or below INT_MAX, so value * 10 + 9 always fits in
        // long long; "99999999999" gives INT_MAX.
        value = std::min<long long>(value * 10 + (text[position] - '0'), INT_MAX);
    }
    return static_cast<int>(value);
}

// Empty text is rejected before the parser runs. On any failure the already created message is
// dropped with the optional and freed by the destructor.
std::optional<SipMessage> SipMessage::Parse(std::string_view text, const SipParserTable& parser) {
    std::optional<SipMessage> message = Create(parser);
    if (!message || text.empty() ||
        parser.messageParse(message->message_, text.data(), text.size()) != 0) {
        return std::nullopt;
    }
    return message;
}

std::optional<SipMessage> SipMessage::Create(const SipParserTable& parser) {
    osip_message_t* message = nullptr;
    // A nonzero result or a null message both count as failure, so a SipMessage never holds a null
    // message after creation.
    if (parser.messageInit(&message) != 0 || message == nullptr) {
        return std::nullopt;
    }
    return SipMessage(message, parser);
}

// The source is left holding null, so its destructor frees nothing; it keeps its parser pointer.
SipMessage::SipMessage(SipMessage&& other) noexcept
    : message_(std::exchange(other.message_, nullptr)), parser_(other.parser_) {}

// The current message is freed with the current table before this object takes over the other
// message and its table.
SipMessage& SipMessage::operator=(SipMessage&& other) noexcept {
    if (this != &other) {
        if (message_ != nullptr) {
            parser_->messageFree(message_);
        }
        message_ = std::exchange(other.message_, nullptr);
        parser_ = other.parser_;
    }
    return *this;
}

SipMessage::~SipMessage() {
    if (message_ != nullptr) {
        parser_->messageFree(message_);
    }
}

// Copies exactly length bytes and then releases the parser's buffer with freeText, so the returned
// string owns its text.
std::optional<std::string> SipMessage::Serialise() const {
    char* text = nullptr;
    std::size_t length = 0;
    if (parser_->messageToString(message_, &text, &length) != 0 || text == nullptr) {
        return std::nullopt;
    }
    std::string result(text, length);
    parser_->freeText(text);
    return result;
}

// The old value is freed first. An empty value leaves the field null instead of storing an empty
// string.
void SipMessage::SetField(char*& field, std::string_view value) {
    if (field != nullptr) {
        parser_->freeText(field);
        field = nullptr;
    }
    if (!value.empty()) {
        field = parser_->duplicate(std::string(value).c_str());
    }
}

// Any existing Content-Length is freed and cleared before the new one is set; returns true only
// when the set call returns 0.
bool SipMessage::SetContentLength(std::size_t length) {
    if (message_->content_length != nullptr) {
        parser_->contentLengthFree(message_->content_length);
        message_->content_length = nullptr;
    }
    return parser_->setContentLength(message_, std::to_string(length).c_str()) == 0;
}

// True only when the Call-ID number is non-empty and From, To and CSeq are all present, with CSeq
// having both a number and a method.
bool SipMessage::HasIdentifyingHeaders() const {
    return message_->call_id != nullptr && !CallIdNumber().empty() && message_->from != nullptr &&
           message_->to != nullptr && message_->cseq != nullptr &&
           message_->cseq->number != nullptr && message_->cseq->method != nullptr;
}

// Any message without a method counts as a response, which is also why StatusCode gives 0 for
// requests.
bool SipMessage::IsResponse() const {
    return message_->sip_method == nullptr;
}

std::string SipMessage::Method() const {
    return Text(message_->sip_method);
}

std::string SipMessage::Version() const {
    return Text(message_->sip_version);
}

UriParts SipMessage::RequestUri() const {
    return PartsOf(message_->req_uri);
}

int SipMessage::StatusCode() const {
    return IsResponse() ? message_->status_code : 0;
}

std::string SipMessage::Reason() const {
    return Text(message_->reason_phrase);
}

std::string SipMessage::CallIdNumber() const {
    return message_->call_id == nullptr ? std::string() : Text(message_->call_id->number);
}

std::string SipMessage::CallIdHost() const {
    return message_->call_id == nullptr ? std::string() : Text(message_->call_id->host);
}

std::string SipMessage::CSeqNumber() const {
    return message_->cseq == nullptr ? std::string() : Text(message_->cseq->number);
}

std::string SipMessage::CSeqMethod() const {
    return message_->cseq == nullptr ? std::string() : Text(message_->cseq->method);
}

NameAddress SipMessage::From() const {
    return NameAddressOf(*parser_, message_->from);
}

NameAddress SipMessage::To() const {
    return NameAddressOf(*parser_, message_->to);
}

int SipMessage::ViaCount() const {
    return parser_->listSize(&message_->vias);
}

std::string SipMessage::ViaHost(int position) const {
    osip_via_t* via = nullptr;
    // A position the parser cannot find gives empty text, the same result as a Via without a host.
    return parser_->getVia(message_, position, &via) < 0 ? std::string() : Text(via->host);
}

std::string SipMessage::ViaPort(int position) const {
    osip_via_t* via = nullptr;
    return parser_->getVia(message_, position, &via) < 0 ? std::string() : Text(via->port);
}

std::string SipMessage::ViaBranch(int position) const {
    osip_via_t* via = nullptr;
    if (parser_->getVia(message_, position, &via) < 0) {
        return {};
    }
    osip_generic_param_t* branch = nullptr;
    char name[] = "branch";
    if (parser_->paramByName(&via->via_params, name, &branch) != 0 || branch == nullptr) {
        return {};
    }
    return Text(branch->gvalue);
}

int SipMessage::ContactCount() const {
    return parser_->listSize(&message_->contacts);
}

UriParts SipMessage::Contact(int position) const {
    osip_contact_t* contact = nullptr;
    return parser_->getContact(message_, position, &contact) < 0 ? UriParts()
                                                                 : PartsOf(contact->url);
}

// The parameter is looked up first among the Contact header's own parameters and then in its URI
// parameters, so the header wins when both exist. nullopt means the parameter is absent, while an
// empty string means it was present with no value.
std::optional<std::string> SipMessage::ContactParameter(int position,
                                                        const std::string& name) const {
    osip_contact_t* contact = nullptr;
    if (parser_->getContact(message_, position, &contact) < 0) {
        return std::nullopt;
    }
    std::string key = name;
    osip_generic_param_t* parameter = nullptr;
    if (parser_->paramByName(&contact->gen_params, key.data(), &parameter) == 0 &&
        parameter != nullptr) {
        return Text(parameter->gvalue);
    }
    if (contact->url != nullptr &&
        parser_->paramByName(&contact->url->url_params, key.data(), &parameter) == 0 &&
        parameter != nullptr) {
        return Text(parameter->gvalue);
    }
    return std::nullopt;
}

int SipMessage::RecordRouteCount() const {
    return parser_->listSize(&message_->record_routes);
}

// Reads only the first challenge of the chosen header. Realm and nonce are returned as received,
// and stale is compared case-insensitively with or without quotes, so "TRUE" and "\"True\"" both
// count as true.
std::optional<Challenge> SipMessage::FirstChallenge(ChallengeHeader header) const {
    osip_www_authenticate_t* challenge = nullptr;
    const int found = header == ChallengeHeader::WwwAuthenticate
                          ? parser_->getWwwAuthenticate(message_, 0, &challenge)
                          : parser_->getProxyAuthenticate(message_, 0, &challenge);
    if (found < 0 || challenge == nullptr) {
        return std::nullopt;
    }
    std::string stale = Text(challenge->stale);
    for (char& letter : stale) {
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    }
    return Challenge{Text(challenge->realm), Text(challenge->nonce),
                     stale == "true" || stale == "\"true\""};
}

std::optional<std::string> SipMessage::Header(const std::string& name) const {
    osip_header_t* header = nullptr;
    // Returns only the first header with this name.
    if (parser_->headerByName(message_, name.c_str(), 0, &header) < 0 || header == nullptr) {
        return std::nullopt;
    }
    return Text(header->hvalue);
}

std::string SipMessage::ContentLength() const {
    return message_->content_length == nullptr ? std::string()
                                               : Text(message_->content_length->value);
}

std::optional<std::string> SipMessage::FirstBody() const {
    osip_body_t* body = nullptr;
    if (parser_->getBody(message_, 0, &body) < 0 || body == nullptr || body->body == nullptr) {
        return std::nullopt;
    }
    // The body is copied by its length rather than up to a terminating zero.
    return std::string(body->body, body->length);
}

// An Expires header takes precedence over everything else. Without one, the smallest expires among
// the Contacts is used: contacts with 3600 and 600 give 600. The result is then capped at
// kLongestExpiry, and nullopt means neither source was present. An Expires value of "abc" gives 0
// rather than nullopt.
std::optional<int> SipMessage::GrantedExpiry() const {
    std::optional<int> granted;
    if (const std::optional<std::string> expires = Header("expires")) {
        granted = DecimalValue(*expires);
    } else {
        for (int position = 0; position < ContactCount(); ++position) {
            if (const std::optional<std::string> value = ContactParameter(position, "expires")) {
                granted = std::min(granted.value_or(INT_MAX), DecimalValue(*value));
            }
        }
    }
    if (granted) {
        granted = std::min(*granted, kLongestExpiry);
    }
    return granted;
}

}  // namespace dialer::sip
