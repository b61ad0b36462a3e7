/*
 * Converts between the stored settings and the window's numeric fields, and checks the fields in
 * place before they are saved. The window calls FieldsFrom to copy the settings out, then
 * CheckSettingsFields to correct the RTP range and local port and get the first failed check, and
 * only when that returns nothing calls StoreFields to copy the fields back.
 */
#include "ui/settings/SettingsForm.h"

namespace dialer::ui {
namespace {

// Both ends count as ports: 1 and 65535 pass, 0 and 65536 fail.
bool IsPort(int value) {
    return value >= 1 && value <= 65535;
}

}  // namespace

SettingsFields FieldsFrom(const settings::AppSettings& settings) {
    SettingsFields fields;
    fields.siteIndex = settings.siteIndex;
    fields.proxyPort = settings.proxyPort;
    fields.localPort = settings.localPort;
    fields.vpnPort = settings.vpnPort;
    fields.vpnActivated = settings.vpnActivated != 0;
    fields.codecChoice = settings.codecChoice;
    fields.rtpLowPort = settings.rtpLowPort;
    fields.rtpHighPort = settings.rtpHighPort;
    fields.ringtoneIndex = settings.ringtoneIndex;
    fields.audioDevice = settings.audioDevice;
    fields.audioDeviceIndex = settings.audioDeviceIndex;
    return fields;
}

// The corrections run before the checks, so each check sees the clamped RTP values: low 5 and high
// 70000 become 10 and 65000 and pass the range check.
std::optional<SettingsProblem> CheckSettingsFields(SettingsFields& fields) {
    if (fields.rtpHighPort > 65000) {
        fields.rtpHighPort = 65000;
    }
    if (fields.rtpLowPort < 10) {
        fields.rtpLowPort = 10;
    }
    // A low port above 65000 becomes 64998, below the capped high port: low 65001 with high 70000
    // ends as 64998 and 65000.
    if (fields.rtpLowPort > 65000) {
        fields.rtpLowPort = 64998;
    }
    if (fields.proxyPort == 0) {
        return SettingsProblem{"IDS_SIP_PROXY_PORT_ZERO", SettingsField::ProxyPort};
    }
    if (fields.localPort == 0) {
        return SettingsProblem{"IDS_LOCAL_PORT_ZERO", SettingsField::LocalPort};
    }
    if (fields.vpnActivated && fields.localPort == fields.vpnPort) {
        return SettingsProblem{"IDS_LOCAL_PORT_VPN", SettingsField::LocalPort};
    }
    if (fields.rtpLowPort == 0) {
        return SettingsProblem{"IDS_RTP_PORT_LOW_ZERO", SettingsField::RtpLowPort};
    }
    if (fields.rtpHighPort == 0) {
        return SettingsProblem{"IDS_RTP_PORT_HIGH_ZERO", SettingsField::RtpHighPort};
    }
    if (fields.rtpLowPort >= fields.rtpHighPort) {
        return SettingsProblem{"IDS_RTP_PORT_RANGE", SettingsField::RtpHighPort};
    }
    // Both ends are inside the range: with RTP 10000..20000, a local port of 10000 or 20000 fails.
    if (fields.rtpLowPort <= fields.localPort && fields.localPort <= fields.rtpHighPort) {
        return SettingsProblem{"IDS_PORTS_RANGE", SettingsField::LocalPort};
    }
    if (!IsPort(fields.proxyPort)) {
        return SettingsProblem{"IDS_SIP_PROXY_PORT_ZERO", SettingsField::None};
    }
    // Zero was already rejected, so only a negative local port becomes 6060. One above 65535 is
    // put just below the RTP range: 70000 with low 10000 becomes 9998.
    if (fields.localPort < 1) {
        fields.localPort = 6060;
    } else if (fields.localPort > 65535) {
        fields.localPort = fields.rtpLowPort - 2;
    }
    if (fields.vpnActivated && !IsPort(fields.vpnPort)) {
        return SettingsProblem{"IDS_VPN_PORT_ZERO", SettingsField::VpnPort};
    }
    // This repeats the earlier VPN test against the local port as corrected just above.
    if (fields.vpnActivated && fields.vpnPort == fields.localPort) {
        return SettingsProblem{"IDS_LOCAL_PORT_VPN", SettingsField::VpnPort};
    }
    return std::nullopt;
}

void StoreFields(const SettingsFields& fields, settings::AppSettings& settings) {
    settings.siteIndex = fields.siteIndex;
    settings.proxyPort = fields.proxyPort;
    settings.localPort = fields.localPort;
    settings.vpnPort = fields.vpnPort;
    settings.vpnActivated = fields.vpnActivated ? 1 : 0;
    settings.codecChoice = fields.codecChoice;
    settings.rtpLowPort = fields.rtpLowPort;
    settings.rtpHighPort = fields.rtpHighPort;
    settings.ringtoneIndex = fields.ringtoneIndex;
    settings.audioDevice = fields.audioDevice;
    settings.audioDeviceIndex = fields.audioDeviceIndex;
}

}  // namespace dialer::ui
