#pragma once

// How the downloader reads a URL: the scheme prefix up to and including the first "//",
// the host up to the next "/", and the rest (path and query) as the path.

#include <cstdint>
#include <string>
#include <string_view>

namespace dialer::web {

// Scheme codes of the downloader; any prefix other than the exact lower-case "ftp://",
// "http://" and "https://" is unknown.
enum class Scheme : std::int32_t { kUnknown = 0, kFtp = 1, kHttp = 3 };

struct UrlParts {
    Scheme scheme = Scheme::kUnknown;
    std::string prefix;  // "http://", "https://", "ftp://", or whatever stood before
    std::string host;    // between "//" and the next "/" (may carry ":port")
    std::string path;    // from that "/" to the end, query included; empty when none
};

UrlParts SplitUrl(std::string_view url);

}  // namespace dialer::web
