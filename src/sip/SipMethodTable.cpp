/*
 * Maps a request method name to its SipMethod number by a linear scan of eight fixed names.
 */
#include "sip/SipMethodTable.h"

#include <array>
#include <utility>

namespace dialer::sip {

SipMethod MethodNumber(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, SipMethod>, 8> kMethods = {{
        {"INVITE", SipMethod::Invite},
        {"REGISTER", SipMethod::Register},
        {"BYE", SipMethod::Bye},
        {"CANCEL", SipMethod::Cancel},
        {"OPTIONS", SipMethod::Options},
        {"INFO", SipMethod::Info},
        {"ACK", SipMethod::Ack},
        {"NOTIFY", SipMethod::Notify},
    }};
    // Exact, case-sensitive match: "INVITE" gives Invite (0), while "invite" or "PUBLISH" falls
    // through to Other (8).
    for (const auto& [text, method] : kMethods) {
        if (text == name) {
            return method;
        }
    }
    return SipMethod::Other;
}

}  // namespace dialer::sip
