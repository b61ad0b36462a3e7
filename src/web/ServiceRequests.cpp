/*
 * Builds the XML request documents for login, balance, rate and content, wraps each into a GET
 * URL, and pairs it with its answer file and done message as a ServiceRequest, which SendRequest
 * hands to the UrlDownloader. Each document is built by appending elements to a string in a fixed
 * order. The three account documents open with the enciphered UserID and PIN from
 * OpenWithCredentials. AccountLinkUrl instead enciphers a semicolon-separated list and appends it
 * after "?d=".
 */
#include "web/ServiceRequests.h"

#include <system_error>

#include "platform/Paths.h"
#include "platform/PercentEncoding.h"
#include "settings/StringCipher.h"
#include "web/UrlDownloader.h"

namespace dialer::web {
namespace {

// Appends "<name>value</name>".
void AddElement(std::string& document, std::string_view name, std::string_view value) {
    document.append("<").append(name).append(">");
    document.append(value);
    document.append("</").append(name).append(">");
}

// Bytes that a request target cannot carry as they are: white space and control bytes,
// bytes above 127, the fragment mark and the escape character itself.
bool CannotTravelRaw(unsigned char c) {
    // c <= 0x20 covers space and every control byte below it, and c >= 0x7F covers DEL and every
    // non-ASCII byte; "a b#" becomes "a%20b%23", while "<", "/" and "&" stay as they are.
    return c <= 0x20 || c >= 0x7F || c == '#' || c == '%';
}

std::string Enciphered(std::string_view text) {
    return settings::StringCipher().Encrypt(text);
}

// "<Send><Main>" and the enciphered credentials that open the account requests.
std::string OpenWithCredentials(std::string_view userId, std::string_view pin) {
    std::string document = "<Send><Main>";
    AddElement(document, "UserID", Enciphered(userId));
    AddElement(document, "PIN", Enciphered(pin));
    return document;
}

}  // namespace

std::string LoginDocument(std::string_view userId, std::string_view pin,
                          const ServiceSkinValues& skin) {
    std::string document = OpenWithCredentials(userId, pin);
    AddElement(document, "AgentID", skin.agentId);
    AddElement(document, "DialerID", skin.dialerId);
    AddElement(document, "Version", kServiceVersion);
    return document + "</Main></Send>";
}

std::string BalanceDocument(std::string_view userId, std::string_view pin,
                            const ServiceSkinValues& skin) {
    std::string document = OpenWithCredentials(userId, pin);
    AddElement(document, "AgentID", skin.agentId);
    return document + "</Main></Send>";
}

std::string RateDocument(std::string_view userId, std::string_view pin, std::int32_t transId,
                         std::string_view phoneNumber, const ServiceSkinValues& skin) {
    std::string document = OpenWithCredentials(userId, pin);
    // RequestID is the fixed text 139 for every rate request, and transId goes in as decimal text,
    // so -7 becomes "-7".
    AddElement(document, "RequestID", "139");
    AddElement(document, "TransID", std::to_string(transId));
    AddElement(document, "PhoneNumber", phoneNumber);
    AddElement(document, "DialerID", skin.dialerId);
    return document + "</Main></Send>";
}

// Carries no PIN: Main holds the transaction fields and RequestID, and the enciphered UserID sits
// in a separate Parameters section with fixed values.
std::string ContentDocument(std::string_view requestId, std::string_view userId) {
    std::string document = "<Send><Main>";
    AddElement(document, "TransID", "???");
    AddElement(document, "KeepTrans", "1");
    AddElement(document, "RequestID", requestId);
    document += "</Main><Parameters>";
    AddElement(document, "UserID", Enciphered(userId));
    AddElement(document, "UIDType", "4");
    AddElement(document, "AgentID", "??");
    AddElement(document, "LangID", "??");
    AddElement(document, "ContentID", "??");
    AddElement(document, "MacAddress", kServiceVersion);
    AddElement(document, "ResponseType", "1");
    return document + "</Parameters></Send>";
}

std::string EncodeForRequestTarget(std::string_view text) {
    return platform::PercentEncode(text, &CannotTravelRaw);
}

std::string RequestUrl(std::string_view baseUrl, std::string_view document) {
    return std::string(baseUrl) + "?strXML=" + EncodeForRequestTarget(document);
}

std::string AccountLinkUrl(const ServiceSkinValues& skin, std::string_view userId,
                           std::string_view pin, std::int32_t linkNumber) {
    std::string text = "uid=";
    text.append(userId).append(";pin=").append(pin);
    text.append(";dialerid=").append(skin.dialerId);
    text.append(";urlid=").append(std::to_string(linkNumber));
    // The whole "uid=…;pin=…;dialerid=…;urlid=…" text is enciphered as one piece, so the link
    // carries no plain credentials.
    return skin.url + "?d=" + Enciphered(text);
}

std::filesystem::path AnswerFilePath(std::string_view name) {
    return platform::AppDataFolder() / std::filesystem::path(name);
}

ServiceRequest LoginRequest(std::string_view userId, std::string_view pin,
                            const ServiceSkinValues& skin) {
    return {RequestUrl(skin.xmlUrl, LoginDocument(userId, pin, skin)),
            AnswerFilePath(kLoginAnswerFile), kLoginAnswerMessage};
}

ServiceRequest BalanceRequest(std::string_view userId, std::string_view pin,
                              const ServiceSkinValues& skin) {
    return {RequestUrl(skin.balanceUrl, BalanceDocument(userId, pin, skin)),
            AnswerFilePath(kBalanceAnswerFile), kBalanceAnswerMessage};
}

ServiceRequest RateRequest(std::string_view userId, std::string_view pin, std::int32_t transId,
                           std::string_view phoneNumber, const ServiceSkinValues& skin) {
    return {RequestUrl(skin.rateUrl, RateDocument(userId, pin, transId, phoneNumber, skin)),
            AnswerFilePath(kRateAnswerFile), kRateAnswerMessage};
}

ServiceRequest ContentRequest(std::string_view requestId, std::string_view userId,
                              const ServiceSkinValues& skin) {
    // Uses xmlUrl and writes into login.xml like a login request does, so a content answer
    // replaces a stored login answer; only the done message tells the two apart.
    return {RequestUrl(skin.xmlUrl, ContentDocument(requestId, userId)),
            AnswerFilePath(kLoginAnswerFile), kContentAnswerMessage};
}

std::string SendRequest(UrlDownloader& downloader, const ServiceRequest& request) {
    std::error_code error;
    // An error from creating the folder is dropped, and StartDownload is called in any case; a
    // folder that already exists is no error.
    std::filesystem::create_directories(request.answerFile.parent_path(), error);
    return downloader.StartDownload(request.url, request.answerFile.string(), request.doneMessage);
}

}  // namespace dialer::web
