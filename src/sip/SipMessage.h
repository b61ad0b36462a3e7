#pragma once

// A parsed or built SIP message, owned for the life of the object, and the fields the
// stack reads from it. Missing fields read as empty texts.

#include <optional>
#include <string>
#include <string_view>

#include "sip/SipParserTable.h"

namespace dialer::sip {

struct UriParts {
    std::string user;
    std::string host;
    std::string port;
};

struct NameAddress {
    std::string displayName;
    UriParts uri;
    std::string tag;
};

// A digest challenge: realm and nonce with their double quotes, as received.
struct Challenge {
    std::string realm;
    std::string nonce;
    bool stale = false;  // the nonce was only out of date: the credentials were right
};

enum class ChallengeHeader { WwwAuthenticate, ProxyAuthenticate };

// The value of leading decimal digits (after optional spaces); 0 without any, the
// largest int when too large.
int DecimalValue(std::string_view text);

class SipMessage {
public:
    // Nothing when the text is no SIP message.
    static std::optional<SipMessage> Parse(std::string_view text,
                                           const SipParserTable& parser = ParserTable());
    // An empty message, to be filled by a builder.
    static std::optional<SipMessage> Create(const SipParserTable& parser = ParserTable());

    SipMessage(SipMessage&& other) noexcept;
    SipMessage& operator=(SipMessage&& other) noexcept;
    SipMessage(const SipMessage&) = delete;
    SipMessage& operator=(const SipMessage&) = delete;
    ~SipMessage();

    // The message as text, or nothing when it cannot be written.
    std::optional<std::string> Serialise() const;

    // Start line.
    bool IsResponse() const;
    std::string Method() const;
    std::string Version() const;
    UriParts RequestUri() const;
    int StatusCode() const;
    std::string Reason() const;

    // Call-ID (not empty), From, To and CSeq are all there: the message can belong to a
    // dialog or transaction.
    bool HasIdentifyingHeaders() const;
    std::string CallIdNumber() const;  // the text before "@"
    std::string CallIdHost() const;
    std::string CSeqNumber() const;
    std::string CSeqMethod() const;
    NameAddress From() const;
    NameAddress To() const;

    int ViaCount() const;
    std::string ViaHost(int position) const;
    std::string ViaPort(int position) const;
    std::string ViaBranch(int position) const;
    int ContactCount() const;
    UriParts Contact(int position) const;
    // A Contact's header parameter, else its URL parameter of that name.
    std::optional<std::string> ContactParameter(int position, const std::string& name) const;
    int RecordRouteCount() const;
    std::optional<Challenge> FirstChallenge(ChallengeHeader header) const;

    // A header the library keeps by name only ("expires", "event"); names compare
    // without regard to case.
    std::optional<std::string> Header(const std::string& name) const;
    std::string ContentLength() const;
    std::optional<std::string> FirstBody() const;

    // The expiry a REGISTER response grants: the Expires header, else the smallest
    // "expires" of the Contact headers; nothing when the response names none. At most
    // kLongestExpiry.
    std::optional<int> GrantedExpiry() const;
    static constexpr int kLongestExpiry = 86400;

    osip_message_t* Raw() const { return message_; }
    const SipParserTable& Parser() const { return *parser_; }

    // Replaces a text field of the message (the old text is freed; an empty value leaves
    // the field unset).
    void SetField(char*& field, std::string_view value);
    // Replaces the Content-Length header.
    bool SetContentLength(std::size_t length);

private:
    SipMessage(osip_message_t* message, const SipParserTable& parser)
        : message_(message), parser_(&parser) {}

    osip_message_t* message_;
    const SipParserTable* parser_;
};

}  // namespace dialer::sip
