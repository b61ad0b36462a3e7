/*
 * Opens libcurl by name and fills one static table with its entry points, shared by every caller.
 */
#include "web/CurlLibrary.h"

#include <cstdio>

#include "platform/SharedLibrary.h"

namespace dialer::web {

const CurlApi* Curl() {
    static platform::SharedLibrary library(DIALER_CURL_LIBRARY);
    static CurlApi api;
    const bool loaded = library.Load([](platform::SharedLibrary& found) {
        bool resolved = true;
// Lookups stop at the first missing name.
#define DIALER_CURL_RESOLVE(name) resolved = resolved && found.Find(#name, api.name);
        DIALER_CURL_FUNCTIONS(DIALER_CURL_RESOLVE)
#undef DIALER_CURL_RESOLVE
        // Process-wide set-up of the library, once; it lives as long as the process.
        return resolved && api.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    if (!loaded) {
        // A static initialiser, so the failure is written at most once however often it is asked
        // for.
        static const bool said =
            std::fprintf(stderr, "web: no transfer is possible: %s\n", library.Error().c_str()) > 0;
        static_cast<void>(said);
        return nullptr;
    }
    return &api;
}

}  // namespace dialer::web
