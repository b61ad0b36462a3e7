/*
 * Splits a URL at its first "//" into prefix, host and path. With no "//", every part stays empty
 * and the scheme stays unknown.
 */
#include "web/UrlParts.h"

namespace dialer::web {

UrlParts SplitUrl(std::string_view url) {
    UrlParts parts;
    const std::size_t slashes = url.find("//");
    if (slashes == std::string_view::npos) {
        return parts;
    }
    parts.prefix = std::string(url.substr(0, slashes + 2));
    if (parts.prefix == "http://" || parts.prefix == "https://") {
        parts.scheme = Scheme::kHttp;
    } else if (parts.prefix == "ftp://") {
        parts.scheme = Scheme::kFtp;
    }
    const std::string_view rest = url.substr(slashes + 2);
    const std::size_t slash = rest.find('/');
    parts.host = std::string(rest.substr(0, slash));
    if (slash != std::string_view::npos) {
        parts.path = std::string(rest.substr(slash));
    }
    return parts;
}

}  // namespace dialer::web
