#pragma once

// libcurl, opened when the first downloader is made. Linked, it would map its whole
// dependency tree (TLS, Kerberos, LDAP, SSH, IDN) into every process, a phone that never
// talks to the web service included.

#include <curl/curl.h>

namespace dialer::web {

#define DIALER_CURL_FUNCTIONS(X) \
    X(curl_global_init)          \
    X(curl_easy_init)            \
    X(curl_easy_cleanup)         \
    X(curl_easy_setopt)          \
    X(curl_easy_getinfo)         \
    X(curl_multi_init)           \
    X(curl_multi_cleanup)        \
    X(curl_multi_wakeup)         \
    X(curl_multi_add_handle)     \
    X(curl_multi_remove_handle)  \
    X(curl_multi_perform)        \
    X(curl_multi_info_read)      \
    X(curl_multi_poll)

struct CurlApi {
#define DIALER_CURL_POINTER(name) decltype(&::name) name = nullptr;
    DIALER_CURL_FUNCTIONS(DIALER_CURL_POINTER)
#undef DIALER_CURL_POINTER
};

// The entry points with the library set up for the process, or null when libcurl cannot
// be loaded (said once on standard error).
const CurlApi* Curl();

}  // namespace dialer::web
