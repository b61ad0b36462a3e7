#pragma once

// Request methods by number. Names are compared byte by byte, case-sensitive.

#include <string_view>

namespace dialer::sip {

enum class SipMethod : int {
    Invite = 0,
    Register = 1,
    Bye = 2,
    Cancel = 3,
    Options = 4,
    Info = 5,
    Ack = 6,
    Notify = 7,
    Other = 8,
};

SipMethod MethodNumber(std::string_view name);

}  // namespace dialer::sip
