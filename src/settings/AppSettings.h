#pragma once

// The process-wide settings record: read from the registry at start-up, edited by the
// settings window, completed by the skin (site addresses) and the login answer (the
// dialer flags). Numbers start at 0 and texts empty; a value missing from the registry
// keeps that start value unless LoadSettings says otherwise.

#include <cstdint>
#include <string>
#include <vector>

namespace dialer::settings {

// Codec choice as stored in "Bandwidth".
enum CodecChoice : std::int32_t { kCodecG723 = 0, kCodecG729 = 1, kCodecG711 = 2 };

// Switches sent by the service in the login answer; start values are given when the
// main window starts.
struct DialerFlags {
    std::int32_t callTimerMode = 0;
    std::int32_t callTimerFormat = 0;
    std::int32_t openSettingsWithoutAudioDevice = 0;
    std::int32_t stunEnabled = 0;
    std::int32_t showBalanceInCall = 0;
    std::int32_t callLogColumns[8] = {};
    std::int32_t callLogColumnOrder = 0;
    std::int32_t callLogDurationFormat = 0;
    std::int32_t showLoginOnly = 0;  // "ShowLoginOnly", also kept in the registry
};

struct AppSettings {
    std::string userId;
    std::string pin;
    std::string proxyAddress;  // dotted IPv4 text, from ResolveSite
    std::string audioDevice;
    std::string ringDevice;  // "RingDevice": where an incoming call rings; empty: audioDevice

    // From the main skin: the fallback proxy address of each site and the domain suffix
    // of the "site<N>" host names (empty: no DNS look-up).
    std::vector<std::string> ipList;
    std::string domainSuffix;
    // Dialling prefixes from the main skin: removed from, then put in front of, every
    // dialled number.
    std::string prefixToRemove;
    std::string prefixToAdd;

    std::vector<std::string> ringtonePaths;  // full paths of the available ringtones

    std::int32_t siteIndex = 0;         // "SIPProxy", 0..5
    std::int32_t codecChoice = 0;       // "Bandwidth", a CodecChoice
    std::int32_t proxyPort = 0;         // "SIPProxyPort"
    std::int32_t localPort = 0;         // "LocalPort"
    std::int32_t rtpLowPort = 0;        // "RTPPortLow"
    std::int32_t rtpHighPort = 0;       // "RTPPortHigh"
    std::int32_t rememberMarker = 0;    // "MD"; kRememberMarker enables remember mode
    std::int32_t xmlLogin = 0;          // 1 when "XmlLogin" exists
    std::int32_t rememberMe = 0;        // "ChkBox", 0 or 1
    std::int32_t audioDeviceIndex = 0;  // "AudioDevIndex"
    std::int32_t vpnActivated = 0;      // "VPNActivated"
    std::int32_t vpnPort = 0;           // "VPNPort"

    // VPN relay as provisioned by the login answer.
    std::int32_t vpnFlag = 0;  // the service's choice: 0 off, 1 the user's, 2 on
    std::int32_t vpnType = 0;  // 0 text header, other values byte header
    std::string vpnServerAddress = "0.0.0.0";
    std::int32_t vpnServerPort = 0;

    // STUN server as provisioned by the login answer.
    std::string stunServerAddress;
    std::int32_t stunServerPort = 0;

    std::int32_t ringtoneIndex = 0;  // "rt"
    DialerFlags dialerFlags;
};

inline constexpr std::int32_t kRememberMarker = 4957;

}  // namespace dialer::settings
