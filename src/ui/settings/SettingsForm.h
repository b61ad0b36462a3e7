#pragma once

// The settings window's fields as numbers, the corrections applied to them, and the
// checks that must pass before they are saved.

#include <optional>
#include <string>

#include "settings/AppSettings.h"

namespace dialer::ui {

struct SettingsFields {
    int siteIndex = 0;
    int proxyPort = 0;
    int localPort = 0;
    int vpnPort = 0;
    bool vpnActivated = false;
    int codecChoice = 0;
    int rtpLowPort = 0;
    int rtpHighPort = 0;
    int ringtoneIndex = -1;
    std::string audioDevice;
    int audioDeviceIndex = 0;
};

enum class SettingsField { None, ProxyPort, LocalPort, RtpLowPort, RtpHighPort, VpnPort };

struct SettingsProblem {
    const char* messageKey;
    SettingsField focus;
};

SettingsFields FieldsFrom(const settings::AppSettings& settings);

// Applies the corrections (RTP ports into 10..65000, a local port outside 1..65535
// replaced) and returns the first failed check, or nothing.
std::optional<SettingsProblem> CheckSettingsFields(SettingsFields& fields);

void StoreFields(const SettingsFields& fields, settings::AppSettings& settings);

}  // namespace dialer::ui
