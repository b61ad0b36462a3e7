#pragma once

// The one boundary between the SIP stack and the parser library: a table of the library
// operations the stack uses. Every message, header and SDP body is created, read,
// changed, serialised and freed through it.

#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include <cstddef>

namespace dialer::sip {

struct SipParserTable {
    // Messages.
    int (*messageInit)(osip_message_t** message);
    int (*messageParse)(osip_message_t* message, const char* text, std::size_t length);
    // Newly allocated text (free it with freeText); the message is serialised afresh.
    int (*messageToString)(osip_message_t* message, char** text, std::size_t* length);
    void (*messageFree)(osip_message_t* message);
    void (*setMethod)(osip_message_t* message, char* method);
    void (*setVersion)(osip_message_t* message, char* version);
    void (*setUri)(osip_message_t* message, osip_uri_t* uri);

    // Memory of the library.
    void (*freeText)(void* text);
    char* (*duplicate)(const char* text);
    void* (*allocate)(std::size_t size);

    // Header lists by position.
    int (*getVia)(const osip_message_t* message, int position, osip_via_t** via);
    int (*getContact)(const osip_message_t* message, int position, osip_contact_t** contact);
    int (*getAuthorization)(const osip_message_t* message, int position,
                            osip_authorization_t** header);
    int (*getProxyAuthorization)(const osip_message_t* message, int position,
                                 osip_proxy_authorization_t** header);
    int (*getWwwAuthenticate)(const osip_message_t* message, int position,
                              osip_www_authenticate_t** header);
    int (*getProxyAuthenticate)(const osip_message_t* message, int position,
                                osip_proxy_authenticate_t** header);
    int (*getRecordRoute)(const osip_message_t* message, int position,
                          osip_record_route_t** header);
    int (*listSize)(const osip_list_t* list);
    void* (*listGet)(const osip_list_t* list, int position);
    int (*listAdd)(osip_list_t* list, void* element, int position);
    int (*listRemove)(osip_list_t* list, int position);

    // Named headers and parameters.
    int (*headerByName)(const osip_message_t* message, const char* name, int position,
                        osip_header_t** header);
    int (*paramByName)(osip_list_t* parameters, char* name, osip_generic_param_t** parameter);
    // Takes ownership of name and value (library memory).
    int (*paramAdd)(osip_list_t* parameters, char* name, char* value);

    // Cloning and freeing headers (Route, Record-Route and Contact share the From form).
    int (*cloneFrom)(const osip_from_t* header, osip_from_t** copy);
    int (*cloneTo)(const osip_to_t* header, osip_to_t** copy);
    int (*cloneCSeq)(const osip_cseq_t* header, osip_cseq_t** copy);
    int (*cloneCallId)(const osip_call_id_t* header, osip_call_id_t** copy);
    int (*cloneContentLength)(const osip_content_length_t* header, osip_content_length_t** copy);
    int (*cloneVia)(const osip_via_t* header, osip_via_t** copy);
    int (*uriInit)(osip_uri_t** uri);
    void (*contentLengthFree)(osip_content_length_t* header);
    int (*setContentLength)(osip_message_t* message, const char* value);

    // Bodies.
    int (*setBody)(osip_message_t* message, const char* text, std::size_t length);
    int (*getBody)(const osip_message_t* message, int position, osip_body_t** body);
    void (*bodyFree)(osip_body_t* body);

    // SDP.
    int (*sdpInit)(sdp_message_t** sdp);
    int (*sdpParse)(sdp_message_t* sdp, const char* text);
    void (*sdpFree)(sdp_message_t* sdp);
    char* (*sdpConnectionAddress)(sdp_message_t* sdp, int media, int position);
    char* (*sdpOriginAddress)(sdp_message_t* sdp);
    char* (*sdpMedia)(sdp_message_t* sdp, int media);
    char* (*sdpMediaPort)(sdp_message_t* sdp, int media);
    char* (*sdpMediaPayload)(sdp_message_t* sdp, int media, int position);

    // Single headers as text, without their names.
    int (*viaToString)(const osip_via_t* header, char** text);
    int (*toToString)(const osip_to_t* header, char** text);
    int (*fromToString)(const osip_from_t* header, char** text);
    int (*recordRouteToString)(const osip_record_route_t* header, char** text);
    int (*callIdToString)(const osip_call_id_t* header, char** text);
    int (*cseqToString)(const osip_cseq_t* header, char** text);
    int (*contactToString)(const osip_contact_t* header, char** text);

    // The expiry written into the Contact of a 200 built without an explicit value.
    int defaultExpiry;
};

// The table over the library, ready to parse (the library is initialised once per
// process, and its diagnostic output is switched off).
const SipParserTable& ParserTable();

}  // namespace dialer::sip
