#pragma once

// Everything the SIP stack is configured with, in the order the stack takes it.

#include <string>

namespace dialer::sip {

struct SipConfiguration {
    std::string user;
    std::string password;
    std::string proxyHost;
    std::string audioDeviceName;
    int proxyPort = 0;
    int localPort = 0;
    int firstRtpPort = 0;
    int lastRtpPort = 0;
    int codecIndex = 0;    // 0 G.723, 1 G.729, 2 G.711
    int vpnRelayPort = 0;  // 0 when VPN mode is off; never used for RTP
    std::string vpnServerAddress;
    int vpnServerPort = 0;
    int vpnFraming = 0;  // 0 text header, other values byte header
    int vpnOn = 0;
    std::string stunServer;
    int stunServerPort = 0;
    int audioDeviceIndex = 0;
    int stunOn = 0;
};

}  // namespace dialer::sip
