/*
 * Answers every NOTIFY with 200 OK and then acts on it only when its Request-URI user matches a
 * registered number, ignoring case. A message-summary body posts mail waiting or no mail waiting
 * to the window. A content-download body is stored on the agent and announced with a posted
 * message. Any other event gets only the 200.
 */
#include "sip/Notifications.h"

#include <algorithm>
#include <cctype>

#include "sip/SipUserAgent.h"

namespace dialer::sip {
namespace {

bool SameIgnoringCase(const std::string& left, const std::string& right) {
    return std::ranges::equal(left, right, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

void Notifications::OnNotify(const IncomingMessage& request) {
    const SipMessage& message = request.message;
    const std::string user = message.RequestUri().user;
    // The 200 goes out before the registration check, so a NOTIFY for an unknown number is
    // answered too; a response that cannot be built is simply not sent.
    ResponseExtras extras;
    extras.contactUser = user;
    if (const auto text =
            BuildResponse(agent_.Settings().endpoints, message, "SIP/2.0 200 OK", 200, extras)) {
        agent_.SendToProxy(*text);
    }
    const bool registered = agent_.WithRegistrations([&user](const CallMap& map) {
        return std::ranges::any_of(map, [&user](const auto& entry) {
            return SameIgnoringCase(entry.second.number, user);
        });
    });
    if (!registered) {
        return;
    }
    const std::optional<std::string> event = message.Header("event");
    const std::optional<std::string> body = message.FirstBody();
    if (event == "message-summary") {
        if (!body) {
            return;
        }
        std::string lower = *body;
        std::ranges::transform(lower, lower.begin(), [](char c) {
            return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        });
        // This is a substring search of the whole lowered body, and "yes" is tried first:
        // "Messages-Waiting: yes" gives mail waiting, "Messages-Waiting: no" gives none waiting,
        // and a body with neither posts nothing.
        if (lower.find("yes") != std::string::npos) {
            agent_.PostEvent(kMailWaiting);
        } else if (lower.find("no") != std::string::npos) {
            agent_.PostEvent(kNoMailWaiting);
        }
    } else if (event == "content-download") {
        agent_.SetContentText(body.value_or(std::string()));
        agent_.Post(kContentNoticeMessage, 1);
    }
}

}  // namespace dialer::sip
