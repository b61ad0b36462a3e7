/*
 * Builds the process-wide table of parser-library operations and initialises the library once
 * before handing the table out. Most entries point straight at library functions. Small wrappers
 * stand in where a function's address must be stored with exactly the table's signature, and
 * serialisation goes through a wrapper that forces a fresh write. The table is built on the first
 * call to ParserTable, after the parser is initialised and every trace level is silenced, and the
 * same instance is returned from then on.
 */
#include "sip/SipParserTable.h"

#include <cstdarg>
#include <cstdlib>

namespace dialer::sip {
namespace {

// The registration expiry: what a 200 without an explicit value offers.
constexpr int kDefaultExpiry = 300;

// The library writes its diagnostics to standard output unless given somewhere else.
void DiscardTrace(const char* /*file*/, int /*line*/, osip_trace_level_t /*level*/,
                  const char* /*format*/, va_list /*arguments*/) {}

// Stored as messageToString, so every serialisation through the table rebuilds the text from the
// current fields; the caller owns the returned text and frees it with freeText.
int SerialiseAfresh(osip_message_t* message, char** text, std::size_t* length) {
    // A message changed field by field must not be written from its parse-time text.
    osip_message_force_update(message);
    return osip_message_to_str(message, text, length);
}

// Wrappers like this one give the table a plain function whose address can be stored with exactly
// the field's signature.
void FreeText(void* text) {
    osip_free(text);
}

void* Allocate(std::size_t size) {
    return osip_malloc(size);
}

int ParamByName(osip_list_t* parameters, char* name, osip_generic_param_t** parameter) {
    return osip_generic_param_get_byname(parameters, name, parameter);
}

int ParamAdd(osip_list_t* parameters, char* name, char* value) {
    return osip_generic_param_add(parameters, name, value);
}

int CloneContentLength(const osip_content_length_t* header, osip_content_length_t** copy) {
    return osip_content_length_clone(header, copy);
}

// Designated initialisers must follow the field order of SipParserTable; Record-Route is written
// with the From writer because it shares the From form.
SipParserTable MakeTable() {
    return SipParserTable{
        .messageInit = &osip_message_init,
        .messageParse = &osip_message_parse,
        .messageToString = &SerialiseAfresh,
        .messageFree = &osip_message_free,
        .setMethod = &osip_message_set_method,
        .setVersion = &osip_message_set_version,
        .setUri = &osip_message_set_uri,
        .freeText = &FreeText,
        .duplicate = &osip_strdup,
        .allocate = &Allocate,
        .getVia = &osip_message_get_via,
        .getContact = &osip_message_get_contact,
        .getAuthorization = &osip_message_get_authorization,
        .getProxyAuthorization = &osip_message_get_proxy_authorization,
        .getWwwAuthenticate = &osip_message_get_www_authenticate,
        .getProxyAuthenticate = &osip_message_get_proxy_authenticate,
        .getRecordRoute = &osip_message_get_record_route,
        .listSize = &osip_list_size,
        .listGet = &osip_list_get,
        .listAdd = &osip_list_add,
        .listRemove = &osip_list_remove,
        .headerByName = &osip_message_header_get_byname,
        .paramByName = &ParamByName,
        .paramAdd = &ParamAdd,
        .cloneFrom = &osip_from_clone,
        .cloneTo = &osip_to_clone,
        .cloneCSeq = &osip_cseq_clone,
        .cloneCallId = &osip_call_id_clone,
        .cloneContentLength = &CloneContentLength,
        .cloneVia = &osip_via_clone,
        .uriInit = &osip_uri_init,
        .contentLengthFree = &osip_content_length_free,
        .setContentLength = &osip_message_set_content_length,
        .setBody = &osip_message_set_body,
        .getBody = &osip_message_get_body,
        .bodyFree = &osip_body_free,
        .sdpInit = &sdp_message_init,
        .sdpParse = &sdp_message_parse,
        .sdpFree = &sdp_message_free,
        .sdpConnectionAddress = &sdp_message_c_addr_get,
        .sdpOriginAddress = &sdp_message_o_addr_get,
        .sdpMedia = &sdp_message_m_media_get,
        .sdpMediaPort = &sdp_message_m_port_get,
        .sdpMediaPayload = &sdp_message_m_payload_get,
        .viaToString = &osip_via_to_str,
        .toToString = &osip_to_to_str,
        .fromToString = &osip_from_to_str,
        .recordRouteToString = &osip_from_to_str,
        .callIdToString = &osip_call_id_to_str,
        .cseqToString = &osip_cseq_to_str,
        .contactToString = &osip_contact_to_str,
        .defaultExpiry = kDefaultExpiry,
    };
}

}  // namespace

const SipParserTable& ParserTable() {
    // A function-local static is initialised once even when several threads make the first call
    // together, so parser_init runs a single time per process.
    static const SipParserTable table = [] {
        parser_init();
        osip_trace_initialize_func(OSIP_FATAL, &DiscardTrace);
        // Disables every trace level, from 0 up to END_TRACE_LEVEL, on top of routing output to
        // DiscardTrace.
        for (int level = 0; level < END_TRACE_LEVEL; ++level) {
            osip_trace_disable_level(static_cast<osip_trace_level_t>(level));
        }
        return MakeTable();
    }();
    return table;
}

}  // namespace dialer::sip
