#pragma once

// The requests the dialer sends to the service's web service. A request is a small XML
// document with the root Send, placed in the query string of a GET as
// base + "?strXML=" + document. Values go in as they are, without XML escaping; only the
// bytes that cannot travel raw in a request target are percent-encoded, so the server
// receives the document intact. Credentials travel enciphered.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/MessagePoster.h"

namespace dialer::web {

class UrlDownloader;

// Values of the main skin's definition file that the requests carry: the section
// BROWSEINFO and the agent code of AGENTINFO. The skin loader fills them.
struct ServiceSkinValues {
    std::string url;         // "url": base of the account web links
    std::string xmlUrl;      // "xml_url": login and content requests; empty disables login,
                             // balance and rate requests
    std::string balanceUrl;  // "balance_url"
    std::string rateUrl;     // "rate_url"
    std::string urlId;       // "UrlID": kept with the others, no request uses it
    std::string dialerId;    // "DialerID"
    std::string agentId;     // "agentid" of AGENTINFO
};

// The version the dialer reports to the service.
inline constexpr std::string_view kServiceVersion = "7.5.0.4";

// Messages posted to the main window when a transfer ends.
inline constexpr std::uint32_t kLoginAnswerMessage = platform::kUserMessageBase + 22;    // 1046
inline constexpr std::uint32_t kBalanceAnswerMessage = platform::kUserMessageBase + 24;  // 1048
inline constexpr std::uint32_t kFileDownloadMessage = platform::kUserMessageBase + 51;   // 1075
inline constexpr std::uint32_t kContentAnswerMessage = platform::kUserMessageBase + 54;  // 1078
inline constexpr std::uint32_t kRateAnswerMessage = platform::kUserMessageBase + 56;     // 1080

// Answer file names, in the application data folder.
inline constexpr std::string_view kLoginAnswerFile = "login.xml";
inline constexpr std::string_view kBalanceAnswerFile = "config.xml";
inline constexpr std::string_view kRateAnswerFile = "rate.xml";

// The documents, character for character. userId and pin are the plain texts; they are
// enciphered here.
std::string LoginDocument(std::string_view userId, std::string_view pin,
                          const ServiceSkinValues& skin);
std::string BalanceDocument(std::string_view userId, std::string_view pin,
                            const ServiceSkinValues& skin);
std::string RateDocument(std::string_view userId, std::string_view pin, std::int32_t transId,
                         std::string_view phoneNumber, const ServiceSkinValues& skin);
// requestId: the body of the content notification; userId: the stored account user ID.
std::string ContentDocument(std::string_view requestId, std::string_view userId);

// Percent-encodes (upper-case hex) space, "#", "%", control bytes and bytes above 127;
// every other character stands as it is, "&" and "+" included.
std::string EncodeForRequestTarget(std::string_view text);

// base + "?strXML=" + the encoded document.
std::string RequestUrl(std::string_view baseUrl, std::string_view document);

// The account web page for link number `linkNumber`: url + "?d=" + the enciphered
// "uid=<user>;pin=<pin>;dialerid=<DialerID>;urlid=<number>".
std::string AccountLinkUrl(const ServiceSkinValues& skin, std::string_view userId,
                           std::string_view pin, std::int32_t linkNumber);

// A request ready for the downloader.
struct ServiceRequest {
    std::string url;
    std::filesystem::path answerFile;
    std::uint32_t doneMessage = 0;
};

// The answer file `name` in the application data folder.
std::filesystem::path AnswerFilePath(std::string_view name);

ServiceRequest LoginRequest(std::string_view userId, std::string_view pin,
                            const ServiceSkinValues& skin);
ServiceRequest BalanceRequest(std::string_view userId, std::string_view pin,
                              const ServiceSkinValues& skin);
ServiceRequest RateRequest(std::string_view userId, std::string_view pin, std::int32_t transId,
                           std::string_view phoneNumber, const ServiceSkinValues& skin);
// The content answer is fetched into the login answer's file and not read.
ServiceRequest ContentRequest(std::string_view requestId, std::string_view userId,
                              const ServiceSkinValues& skin);

// Creates the answer file's folder when needed and starts the transfer; returns what
// StartDownload returns (the empty text when nothing started).
std::string SendRequest(UrlDownloader& downloader, const ServiceRequest& request);

}  // namespace dialer::web
